// The repair tool's classes (osmerin_core, with its own copy of the
// foundation, as inside libOsmerin.so) beside libVestra.so in one process:
// each keeps its own logger, settings map and HTTP core.

#include "CGlobal.h"
#include "HttpManager.h"
#include "QGlobalSettings.h"
#include "QUser.h"
#include "logger.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <gtest/gtest.h>

namespace {

QString logText(const QString& folder)
{
    QString text;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            text += QTextCodec::codecForName("UTF-16LE")->toUnicode(file.readAll());
        }
    }
    return text;
}

// Faults caught: one copy of the foundation's state shared by both (default
// visibility, or a library bound to the other's symbols): Vestra's start-up
// writing into the repair tool's log, the tool's INI values deciding where
// Vestra's account requests go (or the reverse), the account session's HTTP
// core counted as the tool's, so that stopping one stops the other.
TEST(SeparateCopies, LoggerSettingsMapAndHttpCore)
{
    const QString osmerinLog = testenv::root() + QStringLiteral("/osmerin-log/");
    ASSERT_TRUE(QDir().mkpath(osmerinLog));
    qorv::logger::Instance()->init(osmerinLog.toStdWString());
    QLOG_INFO(L"repair tool line before");
    CGlobal::load(QStringLiteral("SeparateCopies"));
    QLOG_INFO(L"repair tool line after");

    QGlobalSettings::setValue(QStringLiteral("service"), QStringLiteral("api_base"),
                              QStringLiteral("http://127.0.0.1:9/tool/"));
    QUser::setServiceSettings(QStringLiteral("http://127.0.0.1:9/vestra/"), QString());
    EXPECT_EQ(QUser::serviceBaseUrl(), QStringLiteral("http://127.0.0.1:9/vestra/"));
    EXPECT_EQ(QGlobalSettings::getString(QStringLiteral("service"), QStringLiteral("api_base"), QString()),
              QStringLiteral("http://127.0.0.1:9/tool/"));

    // The account session starts Vestra's HTTP core; the tool's has not been made.
    ASSERT_EQ(HttpManager::curlUsers(), 0);
    QUser::Instance();
    EXPECT_EQ(HttpManager::curlUsers(), 0);
    QUser::Instance()->shutdown();

    const QString vestraLog = CGlobal::getLogPath();
    CGlobal::release();
    qorv::logger::Instance()->close();
    const QString tool = logText(osmerinLog);
    const QString vestra = logText(vestraLog);
    EXPECT_TRUE(tool.contains(QLatin1String("repair tool line before")));
    EXPECT_TRUE(tool.contains(QLatin1String("repair tool line after")));
    EXPECT_FALSE(tool.contains(QLatin1String("SeparateCopies started"))) << tool.toStdString();
    EXPECT_TRUE(vestra.contains(QLatin1String("SeparateCopies started"))) << vestra.toStdString();
    EXPECT_FALSE(vestra.contains(QLatin1String("repair tool line"))) << vestra.toStdString();
    QUser::setServiceSettings(QString(), QString());
}

} // namespace
