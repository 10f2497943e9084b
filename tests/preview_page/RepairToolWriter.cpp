// Writes the repair tool's files the way it does, without end, for the kill
// test: for each number from the first argument on, a site "Site <n>" added
// to items.json (QPreviews) and the values kill/n and kill/k<n> set in
// cache.ini (CSetting), then one turn of the event loop (where the settings
// reach their file, as in the running tool); then the number goes to
// standard output, so the test knows which writes the tool took as done.
//
//   repair_tool_writer <first number>

#include "CSetting.h"
#include "QGlobal.h"
#include "QPreviews.h"

#include "JsonUtil.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    QGlobal::init();
    CSetting::init(QGlobal::dataPath() + QStringLiteral("/cache.ini"));
    QPreviews list;
    for (long i = std::atol(argv[1]);; ++i) {
        Json::Value site(Json::objectValue);
        site["title"] = "Site " + std::to_string(i);
        site["url"] = "https://127.0.0.1/" + std::to_string(i);
        site["img"] = "web.icon.png";
        site["local"] = false;
        list.add(site);
        if (!list.save()) {
            std::fprintf(stderr, "items.json not written\n");
            return 1;
        }
        CSetting::setValue(QStringLiteral("kill"), QStringLiteral("n"), qlonglong(i));
        CSetting::setValue(QStringLiteral("kill"), QStringLiteral("k%1").arg(i), qlonglong(i));
        QCoreApplication::processEvents();
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
}
