// The preview page's site list (items.json) loaded from arbitrary bytes:
// either every record of a list of objects is kept in order, or the damaged
// file is put aside byte for byte and the list starts from the built-in
// sites; a change then writes a file that loads again.

#include "QGlobal.h"
#include "QPreviews.h"

#include "JsonUtil.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int g_builtInSites = 0;

void setUp()
{
    // Never destroyed: at exit Qt's own globals may already be gone.
    static QCoreApplication* app = nullptr;
    if (app) {
        return;
    }
    fuzz::scratchDir();
    static int argc = 1;
    static char name[] = "torvane_fuzz_items";
    static char* argv[] = {name, nullptr};
    app = new QCoreApplication(argc, argv);
    QGlobal::init();
    QFile::remove(QPreviews::filePath());
    g_builtInSites = QPreviews().count();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUp();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QFile::remove(QPreviews::damagedPath());
    fuzz::writeBytes(QPreviews::filePath().toStdString(), bytes.toStdString());

    QPreviews list;
    Json::Value root;
    const bool usable = jsonx::parseDocument(bytes.toStdString(), root, true) && root.isArray() && [&root] {
        for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
            if (!root[i].isObject()) {
                return false;
            }
        }
        return true;
    }();
    fuzz::check(list.wasDamaged() == !usable, "only a damaged list is reported");
    if (usable) {
        fuzz::check(list.count() == int(root.size()), "every record of a list is kept");
        fuzz::check(!QFile::exists(QPreviews::damagedPath()), "a good list is not put aside");
    } else {
        fuzz::check(list.count() == g_builtInSites, "a damaged list gives the built-in sites");
        fuzz::check(readAll(QPreviews::damagedPath()) == bytes, "a damaged list is kept byte for byte");
    }
    for (int i = 0; i < list.count(); ++i) {
        QPreviews::titleOf(list.at(i));
    }

    Json::Value item(Json::objectValue);
    item["title"] = "fuzz";
    item["url"] = "https://127.0.0.1/";
    list.add(item);
    const int count = list.count();
    fuzz::check(list.save(), "the list is written");
    QPreviews reloaded;
    fuzz::check(reloaded.count() == count, "a written list loads whole");
    return 0;
}
