// The engine started by the browser's start-up code runs its child processes
// through the built Pellora.

#include "EngineFixture.h"
#include "QBrowserHandler.h"
#include "QWebPage.h"

#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

constexpr int kPageWaitMs = 30000;

// The page runs script, which only a working render process does, and asks
// for /loaded.
const char kPage[] = "<html><head><title>helper</title><script>fetch('/loaded');</script></head>"
                     "<body>helper</body></html>";

// Parent of every process that /proc shows.
QHash<qint64, qint64> parents()
{
    QHash<qint64, qint64> result;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (comm) state ppid ...": the command name may hold blanks and
        // parentheses, so the fields are counted from the last ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            result.insert(pid, fields.at(1).toLongLong());
        }
    }
    return result;
}

QList<qint64> descendantsOf(qint64 root)
{
    const QHash<qint64, qint64> parent = parents();
    QList<qint64> result;
    for (auto it = parent.begin(); it != parent.end(); ++it) {
        for (qint64 up = it.value(); up > 1; up = parent.value(up, 0)) {
            if (up == root) {
                result.append(it.key());
                break;
            }
        }
    }
    return result;
}

// Catches the helper path not reaching the engine (it would run its own
// QtWebEngineProcess), a Pellora that cannot run a child (the page would
// never load), and pages of the browser's own classes without the window
// functions.
TEST(EngineHelper, ChildrenRunPellora)
{
    const QString pellora = QFileInfo(testenv::binDir() + QStringLiteral("/Pellora")).canonicalFilePath();
    ASSERT_FALSE(pellora.isEmpty());
    ASSERT_EQ(QFileInfo(enginefixture::helperGiven()).canonicalFilePath(), pellora);

    testhttp::TestHttpServer server;
    testhttp::CannedResponse page;
    page.body = kPage;
    page.contentType = "text/html";
    server.setRoute("/page", page);
    server.setRoute("/loaded", testhttp::CannedResponse{});
    ASSERT_TRUE(server.start()) << server.errorString();

    std::unique_ptr<QWebPage> webPage(
        enginefixture::engine().createPage(QString::fromStdString(server.url("/page"))));
    webPage->resize(800, 600);
    webPage->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests("/loaded").empty(); }, kPageWaitMs));

    QString types;
    webPage->handler()->runJavaScript(
        QStringLiteral("typeof win_close + ',' + typeof win_minimized + ',' + typeof win_maximized"),
        [&](const QVariant& result) { types = result.toString(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !types.isEmpty(); }, kPageWaitMs));
    EXPECT_EQ(types, QStringLiteral("function,function,function"));

    const QList<qint64> children = descendantsOf(::getpid());
    ASSERT_FALSE(children.isEmpty()) << "the engine started no child process";
    for (qint64 pid : children) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray command =
            cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ') : "";
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (exe.isEmpty() && ::geteuid() != 0) {
            // Sandboxed children cannot be inspected by another process of
            // the same user; the name the kernel gives the process is public.
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
            EXPECT_EQ(comm.readAll().trimmed(), QByteArray("Pellora"))
                << "child " << pid << ": " << command.toStdString();
            continue;
        }
        EXPECT_EQ(exe, pellora) << "child " << pid << ": " << command.toStdString();
    }
}

} // namespace
