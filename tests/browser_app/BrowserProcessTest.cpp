// The real Ambrel program: started like the repair tool starts it, with a fake
// repair-tool link server and the test HTTP server on 127.0.0.1.

#include "SwfWriter.h"
#include "TestEnv.h"
#include "TestHttpServer.h"

#include "LocalSocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kPageWaitMs = 30000;
// The engine's warning when a profile goes while a page of it still lives.
const char kProfileReleasedWarning[] = "Release of profile requested but WebEnginePage still not deleted";

class BrowserProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_program = testenv::binDir() + QStringLiteral("/Ambrel");
        ASSERT_TRUE(QFileInfo(m_program).isExecutable()) << m_program.toStdString();
        testhttp::CannedResponse page;
        page.body = "<html><head><title>t</title></head><body>page</body></html>";
        page.contentType = "text/html";
        for (const char* path : {"/first", "/second", "/third"}) {
            m_http.setRoute(path, page);
        }
        ASSERT_TRUE(m_http.start()) << m_http.errorString();
        m_dataPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/torvane_win");
    }

    void TearDown() override
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_processes.clear();
        if (m_link) {
            m_link->close();
            m_link.reset();
            QFile::remove(plat::localServerPath(QStringLiteral("torvane_browser")));
        }
    }

    QString url(const char* path) const { return QString::fromStdString(m_http.url(path)); }

    // The repair tool's end of the link.
    void listenAsRepairTool()
    {
        m_link = std::make_unique<plat::LocalServer>();
        ASSERT_TRUE(m_link->listenTakingOverStale(QStringLiteral("torvane_browser")));
    }

    QLocalSocket* waitForBrowserLink()
    {
        if (!QTest::qWaitFor([&] { return m_link->hasPendingConnections(); }, kPageWaitMs)) {
            return nullptr;
        }
        return m_link->nextPendingConnection();
    }

    // Starts Ambrel from its program folder with one argument, as the repair
    // tool does. The engine's sandbox cannot run as root; the test
    // environment (never the product) turns it off then.
    // `engineLog`: the value of AMBREL_ENGINE_LOG; none when empty.
    QProcess* startBrowser(const QString& argument, const QString& engineLog = QString())
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (::geteuid() == 0) {
            environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        }
        environment.remove(QStringLiteral("AMBREL_ENGINE_LOG"));
        if (!engineLog.isEmpty()) {
            environment.insert(QStringLiteral("AMBREL_ENGINE_LOG"), engineLog);
        }
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(testenv::binDir());
        process->setProgram(m_program);
        process->setArguments({argument});
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    bool waitForRequest(const char* path)
    {
        return QTest::qWaitFor([&] { return !m_http.requests(path).empty(); }, kPageWaitMs);
    }

    bool waitForExit(QProcess* process, int ms)
    {
        return QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, ms);
    }

    QStringList profileFolders() const
    {
        static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
        return QDir(m_dataPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(pattern);
    }

    QString m_program;
    QString m_dataPath;
    testhttp::TestHttpServer m_http;
    std::unique_ptr<plat::LocalServer> m_link;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// A page that asks for WebGL, starts audio without a gesture and writes to
// its console, then tells the test server it is done.
const char kNoisyPage[] = R"(<!DOCTYPE html>
<html><head><title>noisy</title></head><body>
<canvas id="c"></canvas>
<script>
var canvas = document.getElementById("c");
var gl = canvas.getContext("webgl2") || canvas.getContext("webgl");
var audio = new AudioContext();
audio.createOscillator().connect(audio.destination);
console.warn("noisy page: console line");
var done = new XMLHttpRequest();
done.open("GET", "/noisy-done");
done.send();
</script>
</body></html>)";

// Lines of the engine's own log: Chromium's ("[pid:tid:date:LEVEL:file(line)] ...")
// and the pages' console ("js: ...").
QStringList engineLogLines(const QString& output)
{
    static const QRegularExpression line(QStringLiteral(R"(^(\[\d+:\d+:[^\]]*\] |js: ))"));
    QStringList lines;
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        if (line.match(text).hasMatch()) {
            lines << text;
        }
    }
    return lines;
}

// Catches the engine's own log on the terminal of a user ("WebGL2
// blocklisted", "The AudioContext was not allowed to start", the pages'
// console), which tells the user nothing to act on: without AMBREL_ENGINE_LOG
// the browser's standard error holds none of it, with AMBREL_ENGINE_LOG=1 it
// does, the page's console line among it.
TEST_F(BrowserProcessTest, TheEngineLogsOnlyWhenAsked)
{
    m_http.setRoute("/noisy", testhttp::CannedResponse(200, kNoisyPage, "text/html"));
    m_http.setRoute("/noisy-done", testhttp::CannedResponse(204));
    listenAsRepairTool();
    for (const char* engineLog : {"", "1"}) {
        SCOPED_TRACE(*engineLog ? "AMBREL_ENGINE_LOG=1" : "no AMBREL_ENGINE_LOG");
        m_http.clearRequests();
        QProcess* browser = startBrowser(QStringLiteral("url:") + url("/noisy"), QLatin1String(engineLog));
        QLocalSocket* link = waitForBrowserLink();
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(waitForRequest("/noisy-done"));
        ASSERT_EQ(::kill(pid_t(browser->processId()), SIGTERM), 0);
        ASSERT_TRUE(waitForExit(browser, kPageWaitMs));

        const QString errors = QString::fromLocal8Bit(browser->readAllStandardError());
        const QStringList lines = engineLogLines(errors);
        if (*engineLog) {
            EXPECT_FALSE(lines.filter(QStringLiteral("noisy page: console line")).isEmpty())
                << errors.toStdString();
            EXPECT_GT(lines.size(), 1) << errors.toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
            // What a user should see stays: the line that names the Flash player.
            EXPECT_TRUE(errors.contains(QLatin1String("Flash: "))) << errors.toStdString();
        }
    }
}

// A browser started without the repair tool ends at once with 0, before any
// window (and so before any per-run profile folder) exists; its start-up has
// still made the data folder and history.db.
TEST_F(BrowserProcessTest, WithoutTheLinkEndsAtOnceShowingNothing)
{
    QProcess* browser = startBrowser(QStringLiteral("url:") + url("/first"));
    // A bound, not a timing: loading the engine's libraries alone can take
    // seconds on a busy machine.
    ASSERT_TRUE(browser->waitForFinished(30000));
    EXPECT_EQ(browser->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(browser->exitCode(), 0);
    EXPECT_TRUE(profileFolders().isEmpty());
    EXPECT_TRUE(m_http.requests("/first").empty());
    EXPECT_TRUE(QFileInfo(m_dataPath + QStringLiteral("/history.db")).isFile());
}

// The start argument opens the first tab; a message on the link opens
// another.
TEST_F(BrowserProcessTest, OpensTheArgumentAndLinkMessages)
{
    listenAsRepairTool();
    startBrowser(QStringLiteral("url:") + url("/first"));
    QLocalSocket* link = waitForBrowserLink();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(waitForRequest("/first"));

    link->write((QStringLiteral("url:") + url("/second") + QLatin1Char('\n')).toUtf8());
    link->flush();
    EXPECT_TRUE(waitForRequest("/second"));
}

// Catches a local file that the player cannot play taking the browser down
// or stopping its link: after an empty, a foreign and a damaged SWF file and
// one that plays, each in a tab of its own, the next message still opens.
TEST_F(BrowserProcessTest, BadSwfFilesLeaveTheBrowserAnswering)
{
    listenAsRepairTool();
    QProcess* browser = startBrowser(QStringLiteral("url:") + url("/first"));
    QLocalSocket* link = waitForBrowserLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(waitForRequest("/first"));

    const QString folder = testenv::root() + QStringLiteral("/swf");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"empty.swf", QByteArray()},
        {"page.swf", QByteArray("<html><body>not a movie</body></html>")},
        {"cut.swf", swftest::damaged(swftest::Movie())},
        {"movie.swf", swftest::swf(swftest::Movie())},
    };
    for (const auto& file : files) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(file.name);
        ASSERT_TRUE(swftest::writeFile(path, file.bytes));
        // The play page's message: "url:file:///" and the path.
        link->write((QStringLiteral("url:file:///") + path + QLatin1Char('\n')).toUtf8());
        link->flush();
    }
    link->write((QStringLiteral("url:") + url("/second") + QLatin1Char('\n')).toUtf8());
    link->flush();
    EXPECT_TRUE(waitForRequest("/second"));
    QTest::qWait(2000);
    EXPECT_EQ(browser->state(), QProcess::Running);
}

// Catches a browser left from an earlier run swallowing every later "open":
// a second start hands its argument to the running browser and ends with 0.
TEST_F(BrowserProcessTest, SecondBrowserHandsOverItsUrl)
{
    listenAsRepairTool();
    QProcess* first = startBrowser(QStringLiteral("url:") + url("/first"));
    ASSERT_NE(waitForBrowserLink(), nullptr);
    ASSERT_TRUE(waitForRequest("/first"));

    QProcess* second = startBrowser(QStringLiteral("url:") + url("/third"));
    ASSERT_TRUE(waitForExit(second, kPageWaitMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitForRequest("/third"));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(m_link->hasPendingConnections()) << "the second browser must not link itself";
}

// SIGTERM (how the repair tool ends the browser it started) and SIGINT run the
// normal shut-down: exit code 0, pages go before the engine's profile, and the
// per-run profile folder, which holds everything the engine stored, is gone.
TEST_F(BrowserProcessTest, TerminationShutsDownInOrderAndRemovesTheProfile)
{
    listenAsRepairTool();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        m_http.clearRequests();
        QProcess* browser = startBrowser(QStringLiteral("url:") + url("/first"));
        QLocalSocket* link = waitForBrowserLink();
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(waitForRequest("/first"));
        link->write((QStringLiteral("url:") + url("/second") + QLatin1Char('\n')).toUtf8());
        link->flush();
        ASSERT_TRUE(waitForRequest("/second"));

        const QStringList running = profileFolders();
        ASSERT_EQ(running.size(), 1);

        ASSERT_EQ(::kill(pid_t(browser->processId()), signal), 0);
        ASSERT_TRUE(waitForExit(browser, kPageWaitMs));
        const QString errors = QString::fromLocal8Bit(browser->readAllStandardError());
        EXPECT_EQ(browser->exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(browser->exitCode(), 0) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QLatin1String(kProfileReleasedWarning))) << errors.toStdString();
        EXPECT_TRUE(profileFolders().isEmpty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return link->state() == QLocalSocket::UnconnectedState; }, 5000));
    }

    // Nothing of the engine landed in its default places either.
    EXPECT_FALSE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ambrel")));
    EXPECT_FALSE(QFileInfo::exists(qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Ambrel")));
}

// Catches a killed browser whose socket file keeps the next one from serving:
// the next start would hand its URL to the dead name and end, or run without
// the name, so that a later start opens a second browser.
TEST_F(BrowserProcessTest, StartAfterAKilledBrowserServes)
{
    listenAsRepairTool();
    QProcess* killed = startBrowser(QStringLiteral("url:") + url("/first"));
    ASSERT_NE(waitForBrowserLink(), nullptr);
    ASSERT_TRUE(waitForRequest("/first"));
    const QString instance = QStringLiteral("ambrel_win");
    ASSERT_EQ(plat::probeLocalServer(instance), plat::LocalServerState::Live);
    killed->kill();
    ASSERT_TRUE(waitForExit(killed, kPageWaitMs));
    ASSERT_EQ(plat::probeLocalServer(instance), plat::LocalServerState::Refused);

    QElapsedTimer clock;
    clock.start();
    QProcess* next = startBrowser(QStringLiteral("url:") + url("/second"));
    // A bound, not a timing: the measured time is only recorded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return plat::probeLocalServer(instance) == plat::LocalServerState::Live; }, kPageWaitMs));
    const qint64 serving = clock.elapsed();
    RecordProperty("serving_ms", int(serving));
    std::cout << "next start serving after " << serving << " ms" << std::endl;
    ASSERT_NE(waitForBrowserLink(), nullptr);
    ASSERT_TRUE(waitForRequest("/second"));

    QProcess* third = startBrowser(QStringLiteral("url:") + url("/third"));
    ASSERT_TRUE(waitForExit(third, kPageWaitMs));
    EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(waitForRequest("/third"));
    EXPECT_EQ(next->state(), QProcess::Running);
    EXPECT_FALSE(m_link->hasPendingConnections()) << "the third browser must not link itself";
}

// A per-run folder left by a killed browser is removed at the next start.
TEST_F(BrowserProcessTest, LeftoverProfileOfAKilledBrowserIsRemoved)
{
    listenAsRepairTool();
    QProcess* killed = startBrowser(QStringLiteral("url:") + url("/first"));
    ASSERT_NE(waitForBrowserLink(), nullptr);
    ASSERT_TRUE(waitForRequest("/first"));
    const QStringList left = profileFolders();
    ASSERT_EQ(left.size(), 1);
    killed->kill();
    ASSERT_TRUE(waitForExit(killed, kPageWaitMs));
    ASSERT_EQ(profileFolders(), left);

    startBrowser(QStringLiteral("url:") + url("/second"));
    ASSERT_NE(waitForBrowserLink(), nullptr);
    ASSERT_TRUE(waitForRequest("/second"));
    const QStringList now = profileFolders();
    ASSERT_EQ(now.size(), 1);
    EXPECT_NE(now.first(), left.first());
}

} // namespace
