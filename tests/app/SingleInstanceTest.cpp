// The single-instance guard with real processes of the probe program.

#include "AppTestSupport.h"
#include "LocalSocket.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000;
// What a later start may take at most before it has found the first one.
constexpr int kLaterStartLimitMs = 1500;

class SingleInstanceTest : public testing::Test
{
protected:
    void TearDown() override
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kWaitMs);
            }
        }
    }

    QProcess& start(const QString& server, const QStringList& extra = {})
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *m_processes.back();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(apptest::probePath(), QStringList({"-mode=guard", "-server=" + server}) + extra);
        return process;
    }

    // A later start: returns its exit code, its lines in `lines`.
    int startLater(const QString& server, QStringList& lines)
    {
        QProcess& later = start(server);
        EXPECT_TRUE(later.waitForFinished(kWaitMs));
        for (const QByteArray& line : later.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty()) {
                lines.append(QString::fromUtf8(line));
            }
        }
        return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    }

    static int runMs(const QStringList& lines)
    {
        for (const QString& line : lines) {
            if (line.startsWith("run-ms ")) {
                return line.mid(7).toInt();
            }
        }
        return -1;
    }

    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Catches: a second instance that runs beside the first, that fails to wake
// the first one's window, or that waits out its whole time-out.
TEST_F(SingleInstanceTest, LaterStartWakesTheFirstAndEnds)
{
    const QString server = apptest::uniqueName("guard");
    QProcess& first = start(server, {"-minimized"});
    ASSERT_EQ(apptest::waitForLine(first, "ready"), "ready");

    QStringList lines;
    EXPECT_EQ(startLater(server, lines), 0);
    EXPECT_TRUE(lines.contains("already-running 1")) << lines.join('|').toStdString();
    EXPECT_FALSE(lines.contains("ready"));
    const int ms = runMs(lines);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, kLaterStartLimitMs);

    // The minimised window is back in its normal state.
    EXPECT_EQ(apptest::waitForLine(first, "accepted"), "accepted normal");
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    EXPECT_EQ(first.exitCode(), 0);
}

// Catches: text of an older connection read from the newer one (or lost), and
// an older connection's end forgetting the newer client.
TEST_F(SingleInstanceTest, TextOfEveryConnectionReachesReceiveMessage)
{
    const QString server = apptest::uniqueName("text");
    QProcess& first = start(server, {"-stay"});
    ASSERT_EQ(apptest::waitForLine(first, "ready"), "ready");

    QLocalSocket older;
    ASSERT_TRUE(plat::connectLocalServer(older, server, kWaitMs));
    ASSERT_EQ(apptest::waitForLine(first, "accepted"), "accepted normal");
    QLocalSocket newer;
    ASSERT_TRUE(plat::connectLocalServer(newer, server, kWaitMs));
    ASSERT_EQ(apptest::waitForLine(first, "accepted"), "accepted normal");

    older.write("from older\n");
    ASSERT_TRUE(older.waitForBytesWritten(kWaitMs));
    EXPECT_EQ(apptest::waitForLine(first, "message"), "message from older");
    older.disconnectFromServer();

    newer.write("quit\n");
    ASSERT_TRUE(newer.waitForBytesWritten(kWaitMs));
    EXPECT_EQ(apptest::waitForLine(first, "message"), "message quit");
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    EXPECT_EQ(first.exitCode(), 0);
}

// Catches: every read decoded on its own, so that a character cut between two
// writes arrived as two U+FFFD; and text a client left without its line end
// when it went away glued to the next client's message.
TEST_F(SingleInstanceTest, OnlyWholeMessagesOfOneConnectionArrive)
{
    const QString server = apptest::uniqueName("whole");
    QProcess& first = start(server, {"-stay"});
    ASSERT_EQ(apptest::waitForLine(first, "ready"), "ready");
    const auto connectAndWrite = [&](QLocalSocket& socket, const QByteArray& bytes) {
        ASSERT_TRUE(plat::connectLocalServer(socket, server, kWaitMs));
        ASSERT_EQ(apptest::waitForLine(first, "accepted"), "accepted normal");
        socket.write(bytes);
        ASSERT_TRUE(socket.waitForBytesWritten(kWaitMs));
    };

    const QByteArray cafe = QString::fromUtf8("café\n").toUtf8();
    const int cut = cafe.indexOf('\xc3') + 1; // between the two bytes of "é"
    QLocalSocket split;
    connectAndWrite(split, cafe.left(cut));
    // Another connection's message shows that the first half has been read.
    QLocalSocket other;
    connectAndWrite(other, "ping\n");
    EXPECT_EQ(apptest::waitForLine(first, "message"), "message ping");
    split.write(cafe.mid(cut));
    ASSERT_TRUE(split.waitForBytesWritten(kWaitMs));
    EXPECT_EQ(apptest::waitForLine(first, "message"), QString::fromUtf8("message café"));

    QLocalSocket gone;
    connectAndWrite(gone, "unfinished");
    gone.disconnectFromServer();
    QLocalSocket next;
    connectAndWrite(next, "quit\n");
    EXPECT_EQ(apptest::waitForLine(first, "message"), "message quit");
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    EXPECT_EQ(first.exitCode(), 0);
}

// Catches: the socket file of a killed first instance keeping every later
// start from listening (each would run unguarded).
TEST_F(SingleInstanceTest, StaleSocketOfKilledInstanceIsTakenOver)
{
    const QString server = apptest::uniqueName("stale");
    QProcess& killed = start(server);
    ASSERT_EQ(apptest::waitForLine(killed, "ready"), "ready");
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(kWaitMs));
    ASSERT_TRUE(QFileInfo::exists(plat::localServerPath(server)));
    ASSERT_EQ(plat::probeLocalServer(server), plat::LocalServerState::Refused);

    QProcess& next = start(server);
    ASSERT_EQ(apptest::waitForLine(next, "ready"), "ready");

    QStringList lines;
    EXPECT_EQ(startLater(server, lines), 0);
    EXPECT_TRUE(lines.contains("already-running 1")) << lines.join('|').toStdString();
    EXPECT_EQ(apptest::waitForLine(next, "accepted"), "accepted normal");
}

// Catches: a stale-name removal after a connection that merely timed out.
// The server here is alive but its queue is full, so the later start's check
// times out; it must then run without a guard and leave the name alone.
TEST_F(SingleInstanceTest, BusyServerKeepsItsName)
{
    const QString server = apptest::uniqueName("busy");
    const QByteArray path = QFile::encodeName(plat::localServerPath(server));
    const int busy = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(busy, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(busy, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        queued.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        if (::connect(queued.back(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
            errno == EAGAIN) {
            break;
        }
    }
    struct stat before;
    ASSERT_EQ(::stat(path.constData(), &before), 0);

    QProcess& unguarded = start(server);
    EXPECT_EQ(apptest::waitForLine(unguarded, "ready"), "ready");

    struct stat after;
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(plat::probeLocalServer(server), plat::LocalServerState::Live);
    for (const int fd : queued) {
        ::close(fd);
    }
    ::close(busy);
}

} // namespace
