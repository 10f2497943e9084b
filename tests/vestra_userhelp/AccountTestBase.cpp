/*
 * Builds the shared fixture. One account server is started per process and kept in a file-local
 * pointer; each test then gets an emptied data folder, settings pointing at that server, a
 * one-worker pooled client and a logged-out user. Requests are tracked with marker reports:
 * drainRequests sends one and waits until the server's log shows it, and newRequestPaths returns
 * only log entries past a static cursor, leaving markers out. SetUp calls both, so a test's own
 * requests start after its setup.
 */
#include "AccountTestBase.h"

#include "CGlobal.h"
#include "QHttpClient.h"
#include "QUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include <memory>

namespace usertest {

namespace {

// Null after a failed start, so the next suite's SetUpTestSuite tries to start the server again.
std::unique_ptr<AccountServer> g_server;
QString g_startError;
// Only grows, so every marker in the process is distinct: marker-1, marker-2, and so on.
int g_marker = 0;

} // namespace

// How many log entries newRequestPaths has already handed out.
size_t AccountTest::m_seen = 0;

void AccountTest::SetUpTestSuite()
{
    if (!g_server) {
        g_server = std::make_unique<AccountServer>();
        if (!g_server->start(g_startError)) {
            g_server.reset();
        }
    }
}

void AccountTest::TearDownTestSuite() {}

AccountServer& AccountTest::server()
{
    // Only valid once SetUp's assertion has shown the server started.
    return *g_server;
}

void AccountTest::SetUp()
{
    ASSERT_TRUE(g_server) << g_startError.toStdString();
    // Every case starts with an empty config.ini and no stored files.
    CGlobal::load(QStringLiteral("UserHelpTest"));
    const QString data = CGlobal::getAppDataPath();
    CGlobal::release();
    QDir(data).removeRecursively();
    CGlobal::load(QStringLiteral("UserHelpTest"));
    // The online report has its own tests; here it would only add requests.
    setConfig(QStringLiteral("common"), QStringLiteral("online"), Q_INT64_C(4102444800));
    QUser::setServiceSettings(server().baseUrl(), server().caFile());
    QHttpClient::Instance()->start(1);
    QUser& user = *QUser::Instance();
    user.setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0"));
    user.logout();
    user.setUserInfo(QUserInfo());
    // Delivers replies left from the previous case, then moves the cursor past everything logged
    // so far.
    drainRequests();
    newRequestPaths();
}

void AccountTest::TearDown()
{
    QHttpClient::Instance()->close();
    // Replies still queued for this case's receivers are dropped with them.
    QCoreApplication::processEvents();
    QUser::setServiceSettings(QString(), QString());
    CGlobal::release();
}

bool AccountTest::waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        // The 20 ms cap keeps each pass short, so the condition is checked often within the ten
        // seconds.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void AccountTest::drainRequests()
{
    const QString marker = QStringLiteral("marker-%1").arg(++g_marker);
    QUser::Instance()->httpReportEvent(marker);
    const bool logged = waitFor([&] {
        for (const LoggedRequest& r : server().loggedRequests()) {
            if (r.target.contains(QStringLiteral("event_id=") + marker)) {
                return true;
            }
        }
        return false;
    });
    ASSERT_TRUE(logged) << "the server never logged " << marker.toStdString();
    // The worker posted the replies of earlier requests before it sent the
    // marker: deliver them.
    QCoreApplication::processEvents();
}

QStringList AccountTest::newRequestPaths()
{
    const std::vector<LoggedRequest> all = server().loggedRequests();
    QStringList paths;
    for (size_t i = m_seen; i < all.size(); ++i) {
        // Skips the markers of every drainRequests call, not only the latest.
        if (!all[i].target.contains(QStringLiteral("event_id=marker-"))) {
            paths << all[i].method + QLatin1Char(' ') + all[i].path();
        }
    }
    m_seen = all.size();
    return paths;
}

QString AccountTest::configPath()
{
    return CGlobal::getConfigPath();
}

} // namespace usertest

namespace usertest {

void AccountTest::setConfig(const QString& group, const QString& key, const QVariant& value)
{
    // Synced at once so the file holds the value before the code under test reads it.
    QSettings settings(CGlobal::getConfigPath(), QSettings::IniFormat);
    settings.setValue(group + QLatin1Char('/') + key, value);
    settings.sync();
}

QVariant AccountTest::config(const QString& group, const QString& key)
{
    QSettings settings(CGlobal::getConfigPath(), QSettings::IniFormat);
    // Reads the file again to see writes made through the other store.
    settings.sync();
    return settings.value(group + QLatin1Char('/') + key);
}

} // namespace usertest
