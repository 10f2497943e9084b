// The repair tool's end of the browser link, with the fake browser program
// (tests/support/fake_browser) in place of Ambrel.

#include "QKernelManager.h"

#include "LocalSocket.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

namespace {

// What one fake browser process recorded.
struct FakeRun
{
    qint64 pid = 0;
    QStringList args;
    QByteArray bytes;
    QStringList events;
};

class KernelLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("TORVANE_FAKE_BROWSER_DIR", QFile::encodeName(m_dir.path()));
        for (const char* name : {"TORVANE_FAKE_BROWSER_IGNORE_TERM", "TORVANE_FAKE_BROWSER_NO_CONNECT",
                                 "TORVANE_FAKE_BROWSER_EXIT"}) {
            qunsetenv(name);
        }
        m_manager = std::make_unique<QKernelManager>();
        ASSERT_TRUE(m_manager->isListening());
        m_manager->setBrowserProgram(QStringLiteral(TORVANE_FAKE_BROWSER));
        m_manager->setEndWait(300);
    }

    void TearDown() override
    {
        m_manager.reset();
        qunsetenv("TORVANE_FAKE_BROWSER_DIR");
    }

    // Runs the event loop until the condition holds (at most 10 s).
    static bool waitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > 10000) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }

    // Lets queued socket and process notifications reach the manager.
    static void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }

    QList<FakeRun> runs() const
    {
        QList<FakeRun> result;
        const QDir dir(m_dir.path());
        for (const QString& name : dir.entryList({"*.args"}, QDir::Files, QDir::Name)) {
            FakeRun run;
            const QString base = name.chopped(5);
            run.pid = base.toLongLong();
            QByteArray args = testenv::readFile(dir.filePath(base + ".args"));
            if (args.endsWith('\0')) {
                args.chop(1);
                for (const QByteArray& arg : args.split('\0')) {
                    run.args << QString::fromUtf8(arg);
                }
            }
            run.bytes = testenv::readFile(dir.filePath(base + ".bytes"));
            run.events = QString::fromUtf8(testenv::readFile(dir.filePath(base + ".events")))
                             .split('\n', Qt::SkipEmptyParts);
            result << run;
        }
        return result;
    }

    static bool processGone(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

    bool oneConnectedRun()
    {
        const QList<FakeRun> all = runs();
        return all.size() == 1 && all.first().events.contains("connected") && m_manager->isConnected();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QKernelManager> m_manager;
};

// Catches: a message sent with no browser that does not start the browser,
// or starts it with other arguments than exactly the message.
TEST_F(KernelLink, NoBrowserStartsItWithTheMessageAsOnlyArgument)
{
    const QString msg = QString::fromUtf8("url:file:///home/u/游戏 1.swf");
    m_manager->sendMessage(msg);
    ASSERT_TRUE(waitFor([&] { return oneConnectedRun(); }));
    const FakeRun run = runs().first();
    EXPECT_EQ(run.args, QStringList{msg});
    EXPECT_TRUE(run.bytes.isEmpty());
}

// Catches: messages written without a line end (two that arrive together
// open one wrong tab), not flushed, out of order, not as UTF-8, or split by
// a line end of their own.
TEST_F(KernelLink, ConnectedBrowserGetsEachMessageAsOneLineInOrder)
{
    m_manager->sendMessage("url:https://start.example/");
    ASSERT_TRUE(waitFor([&] { return oneConnectedRun(); }));
    const QStringList messages = {"url:https://a.example/1",
                                  QString::fromUtf8("url:https://b.example/搜索?q=1"),
                                  "url:file:///tmp/c.swf", "url:file:///tmp/two\nlines\r.swf"};
    for (const QString& msg : messages) {
        m_manager->sendMessage(msg);
    }
    // A line end inside a message must not split it into two.
    const QByteArray expected = QString::fromUtf8("url:https://a.example/1\n"
                                                  "url:https://b.example/搜索?q=1\n"
                                                  "url:file:///tmp/c.swf\n"
                                                  "url:file:///tmp/two%0Alines%0D.swf\n")
                                    .toUtf8();
    ASSERT_TRUE(waitFor([&] { return runs().first().bytes.size() >= expected.size(); }));
    EXPECT_EQ(runs().first().bytes, expected);
    EXPECT_EQ(runs().size(), 1);
}

// Catches: a second message while the started browser has not connected yet
// killing that browser and losing the first message, or starting a second
// browser.
TEST_F(KernelLink, MessagesWhileTheBrowserStartsArriveInOrderToOneBrowser)
{
    m_manager->sendMessage("url:https://first.example/");
    m_manager->sendMessage("url:https://second.example/");
    m_manager->sendMessage("url:https://third.example/");
    ASSERT_TRUE(waitFor([&] { return oneConnectedRun(); }));
    const QByteArray expected("url:https://second.example/\nurl:https://third.example/\n");
    ASSERT_TRUE(waitFor([&] { return runs().first().bytes.size() >= expected.size(); }));
    const QList<FakeRun> all = runs();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().args, QStringList{"url:https://first.example/"});
    EXPECT_EQ(all.first().bytes, expected);
    EXPECT_FALSE(all.first().events.contains("sigterm"));
}

struct EndCase
{
    const char* name;
    bool ignoresTerm;
    const char* event; // what the fake saw of its end
};

class KernelLinkRelease : public KernelLink, public ::testing::WithParamInterface<EndCase>
{
};

// Catches: a browser left running when the repair tool quits, one killed
// without being asked to end first (no chance to clean up), and one that
// ignores the request and is then never killed.
TEST_P(KernelLinkRelease, ReleaseEndsTheStartedBrowser)
{
    if (GetParam().ignoresTerm) {
        qputenv("TORVANE_FAKE_BROWSER_IGNORE_TERM", "1");
    }
    m_manager->sendMessage("url:https://a.example/");
    ASSERT_TRUE(waitFor([&] { return oneConnectedRun(); }));
    const qint64 pid = runs().first().pid;
    const QString socketPath = plat::localServerPath("torvane_browser");
    ASSERT_TRUE(QFile::exists(socketPath));

    m_manager.reset();

    EXPECT_TRUE(processGone(pid));
    EXPECT_TRUE(runs().first().events.contains(GetParam().event))
        << runs().first().events.join(',').toStdString();
    EXPECT_FALSE(QFile::exists(socketPath));
}

INSTANTIATE_TEST_SUITE_P(Browsers, KernelLinkRelease,
                         ::testing::Values(EndCase{"EndsWhenAsked", false, "sigterm"},
                                           EndCase{"IgnoresTheRequestAndIsKilled", true, "sigterm-ignored"}),
                         [](const ::testing::TestParamInfo<EndCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Catches: any connection to the name taken as the browser. One that opened
// and closed cleared the link, so that the next message started a second
// browser and ended the one in use; one that stayed got the messages.
TEST_F(KernelLink, OnlyTheStartedBrowserIsTheBrowser)
{
    QLocalSocket early;
    ASSERT_TRUE(plat::connectLocalServer(early, "torvane_browser", 1000));
    ASSERT_TRUE(waitFor([&] { return early.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_FALSE(m_manager->isConnected());

    m_manager->sendMessage("url:https://start.example/");
    ASSERT_TRUE(waitFor([&] { return oneConnectedRun(); }));

    QLocalSocket quick;
    ASSERT_TRUE(plat::connectLocalServer(quick, "torvane_browser", 1000));
    quick.disconnectFromServer();
    QLocalSocket stays;
    ASSERT_TRUE(plat::connectLocalServer(stays, "torvane_browser", 1000));
    ASSERT_TRUE(waitFor([&] { return stays.state() == QLocalSocket::UnconnectedState; }));
    settle();
    EXPECT_TRUE(m_manager->isConnected());

    m_manager->sendMessage("url:https://after.example/");
    const QByteArray expected("url:https://after.example/\n");
    ASSERT_TRUE(waitFor([&] { return !runs().isEmpty() && runs().first().bytes.size() >= expected.size(); }));
    const QList<FakeRun> all = runs();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().bytes, expected);
    EXPECT_FALSE(all.first().events.contains("sigterm"));
    EXPECT_TRUE(stays.readAll().isEmpty());
}

// Catches: a started browser that never connects blocking every later
// message for good, and a new start that does not end the old process first.
TEST_F(KernelLink, ABrowserThatDoesNotConnectInTimeIsReplaced)
{
    qputenv("TORVANE_FAKE_BROWSER_NO_CONNECT", "1");
    m_manager->setConnectWindow(200);
    m_manager->sendMessage("url:one");
    // The manager's window opens once the start has returned, so this clock
    // never runs ahead of it.
    QElapsedTimer window;
    window.start();
    m_manager->sendMessage("url:two"); // within the window: kept for that browser
    // The window only counts when a message arrives, so a slow start of the
    // fake browser on a loaded machine cannot replace it by itself.
    ASSERT_TRUE(waitFor([&] { return runs().size() == 1 && runs().first().events.contains("started"); }));
    const qint64 first = runs().first().pid;
    EXPECT_EQ(runs().size(), 1);

    waitFor([&] { return window.elapsed() > 250; });
    m_manager->sendMessage("url:three");
    // A run's files appear before the fake browser has written them.
    const auto hasArgs = [](const FakeRun& run) { return !run.args.isEmpty(); };
    ASSERT_TRUE(waitFor([&] {
        const QList<FakeRun> all = runs();
        return all.size() == 2 && std::all_of(all.begin(), all.end(), hasArgs);
    }));
    EXPECT_TRUE(waitFor([&] { return processGone(first); }));
    const QList<FakeRun> all = runs();
    const FakeRun& second = all.first().pid == first ? all.last() : all.first();
    const FakeRun& replaced = all.first().pid == first ? all.first() : all.last();
    EXPECT_TRUE(replaced.events.contains("sigterm"));
    // The oldest waiting message goes first.
    EXPECT_EQ(second.args, QStringList{"url:two"});
}

// Catches: a browser that ended without connecting (another browser was
// already running) making the manager wait out the whole connect window.
TEST_F(KernelLink, ABrowserThatEndedIsReplacedAtOnce)
{
    qputenv("TORVANE_FAKE_BROWSER_EXIT", "1");
    m_manager->sendMessage("url:one");
    ASSERT_TRUE(waitFor([&] { return runs().size() == 1 && processGone(runs().first().pid); }));
    settle();
    m_manager->sendMessage("url:two");
    // A run's files appear before the fake browser has written them.
    const auto startedWithTwo = [](const FakeRun& run) { return run.args == QStringList{"url:two"}; };
    ASSERT_TRUE(waitFor([&] {
        const QList<FakeRun> all = runs();
        return all.size() == 2 && std::any_of(all.begin(), all.end(), startedWithTwo);
    }));
}

// Catches: a missing browser program that crashes or starts something else.
TEST_F(KernelLink, MissingBrowserProgramStartsNothing)
{
    m_manager->setBrowserProgram(m_dir.filePath("no-such-browser"));
    m_manager->sendMessage("url:https://a.example/");
    m_manager->sendMessage("url:https://b.example/");
    EXPECT_TRUE(runs().isEmpty());
    EXPECT_FALSE(m_manager->isConnected());
}

// Catches: the singleton not listening from its creation, or release()
// leaving it (and its socket name) behind.
TEST(KernelLinkSingleton, InstanceListensAndReleaseRemovesIt)
{
    const QString socketPath = plat::localServerPath("torvane_browser");
    QKernelManager* manager = QKernelManager::instance().get();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->isListening());
    EXPECT_TRUE(QFile::exists(socketPath));
    EXPECT_EQ(QKernelManager::instance().get(), manager);
    QKernelManager::release();
    EXPECT_FALSE(QFile::exists(socketPath));
    QKernelManager::release();
}

} // namespace
