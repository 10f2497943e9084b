// Per-user local sockets and program starts of the platform layer.

#include "AppTestSupport.h"
#include "LocalSocket.h"
#include "Process.h"
#include "UserPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 5000;

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return address;
}

// A raw listening socket under `path`, as a crashed or a busy server leaves it.
int rawServer(const QString& path, int backlog)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, backlog) != 0) {
        return -1;
    }
    return fd;
}

bool waitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(kWaitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(LocalSocketTest, NamesLieInThePrivateRuntimeFolder)
{
    ASSERT_FALSE(plat::runtimeDir().isEmpty());
    EXPECT_EQ(plat::localServerPath("torvane_win"), plat::runtimeDir() + "/torvane_win");
    EXPECT_EQ(plat::localServerPath("/abs/sock"), "/abs/sock");
}

// Catches: a socket file that other users could connect to.
TEST(LocalSocketTest, SocketFileIsUserOnly)
{
    const QString name = apptest::uniqueName("mode");
    plat::LocalServer server;
    ASSERT_TRUE(server.listenPrivate(name));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(plat::localServerPath(name)).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Catches: QLocalServer's own listen with UserAccessOption, which renames its
// socket over an existing file and so takes the name from a live instance.
TEST(LocalSocketTest, LiveNameIsNeverTakenOver)
{
    const QString name = apptest::uniqueName("live");
    plat::LocalServer first;
    ASSERT_TRUE(first.listenPrivate(name));

    plat::LocalServer second;
    EXPECT_FALSE(second.listenTakingOverStale(name));
    EXPECT_EQ(second.listenError(), QAbstractSocket::AddressInUseError);
    EXPECT_EQ(plat::probeLocalServer(name), plat::LocalServerState::Live);
    EXPECT_FALSE(plat::removeStaleLocalServer(name));

    QLocalSocket client;
    ASSERT_TRUE(plat::connectLocalServer(client, name, kWaitMs));
    EXPECT_TRUE(first.waitForNewConnection(kWaitMs));
    EXPECT_FALSE(second.isListening());
}

// Catches: a busy server (its queue full, so a connection would time out)
// taken for a stale one and its name removed.
TEST(LocalSocketTest, ServerWithFullQueueIsLive)
{
    const QString name = apptest::uniqueName("busy");
    const QString path = plat::localServerPath(name);
    const int server = rawServer(path, 0);
    ASSERT_GE(server, 0);
    std::vector<int> clients;
    const sockaddr_un address = addressOf(path);
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        clients.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
            errno == EAGAIN) {
            break;
        }
    }
    EXPECT_EQ(plat::probeLocalServer(name), plat::LocalServerState::Live);
    EXPECT_FALSE(plat::removeStaleLocalServer(name));
    EXPECT_TRUE(QFileInfo::exists(path));
    for (const int fd : clients) {
        ::close(fd);
    }
    ::close(server);
}

// Catches: a name left by a crashed server blocking every later start.
TEST(LocalSocketTest, StaleNameIsTakenOver)
{
    const QString name = apptest::uniqueName("stale");
    const int dead = rawServer(plat::localServerPath(name), 5);
    ASSERT_GE(dead, 0);
    ::close(dead);
    ASSERT_EQ(plat::probeLocalServer(name), plat::LocalServerState::Refused);

    plat::LocalServer server;
    ASSERT_TRUE(server.listenTakingOverStale(name));
    QLocalSocket client;
    ASSERT_TRUE(plat::connectLocalServer(client, name, kWaitMs));
    EXPECT_TRUE(server.waitForNewConnection(kWaitMs));
}

TEST(LocalSocketTest, MissingNameIsFreeAndClosedServerFreesIt)
{
    const QString name = apptest::uniqueName("gone");
    EXPECT_EQ(plat::probeLocalServer(name), plat::LocalServerState::Missing);
    EXPECT_TRUE(plat::removeStaleLocalServer(name));
    {
        plat::LocalServer server;
        ASSERT_TRUE(server.listenPrivate(name));
    }
    EXPECT_EQ(plat::probeLocalServer(name), plat::LocalServerState::Missing);
}

// True when a process waits for the flock of the file (a "->" entry in
// /proc/locks names the waiter and the file's inode).
bool someoneWaitsForLock(const QString& lockPath)
{
    struct stat info;
    if (::stat(QFile::encodeName(lockPath).constData(), &info) != 0) {
        return false;
    }
    const QByteArray inode = ':' + QByteArray::number(qulonglong(info.st_ino));
    for (const QByteArray& line : apptest::readFile("/proc/locks").split('\n')) {
        if (!line.contains("->")) {
            continue;
        }
        for (const QByteArray& field : line.simplified().split(' ')) {
            if (field.count(':') == 2 && field.endsWith(inode)) {
                return true;
            }
        }
    }
    return false;
}

// Catches: a server whose new socket file looked stale between bind() and
// listen() (it refuses connections until listen), so that a start beside it
// removed the file and listened too; the first then listened on a name that
// was no longer its own, and either one's end removed the other's socket.
// A rival removal runs while the server sits between the two calls.
TEST(LocalSocketTest, NameIsNotTakenBetweenBindAndListen)
{
    const QString name = apptest::uniqueName("bind");
    const QString path = plat::localServerPath(name);
    std::atomic<int> rivalResult{-1}; // -1 still running, else whether it removed the name
    std::thread rival;
    bool rivalSettled = false;
    plat::LocalServer::setAfterBindHook([&] {
        ASSERT_EQ(plat::probeLocalServer(name), plat::LocalServerState::Refused);
        rival = std::thread([&] { rivalResult = plat::removeStaleLocalServer(name) ? 1 : 0; });
        // The rival has either decided already or waits for the server.
        const QDeadlineTimer deadline(kWaitMs);
        while (rivalResult == -1 && !someoneWaitsForLock(path + ".namelock") && !deadline.hasExpired()) {
            std::this_thread::yield();
        }
        rivalSettled = !deadline.hasExpired();
    });
    plat::LocalServer server;
    const bool listening = server.listenPrivate(name);
    plat::LocalServer::setAfterBindHook(nullptr);
    ASSERT_TRUE(rival.joinable());
    rival.join();

    EXPECT_TRUE(rivalSettled);
    EXPECT_TRUE(listening);
    EXPECT_EQ(rivalResult, 0) << "the rival removed the name of a server about to listen";
    EXPECT_EQ(plat::probeLocalServer(name), plat::LocalServerState::Live);
    QLocalSocket client;
    ASSERT_TRUE(plat::connectLocalServer(client, name, kWaitMs));
    EXPECT_TRUE(server.waitForNewConnection(kWaitMs));
}

TEST(LocalSocketTest, PeerUidComesFromTheKernel)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(plat::localPeerUid(pair[0]), plat::currentUid());
    ::close(pair[0]);
    ::close(pair[1]);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_EQ(plat::localPeerUid(pipeFds[0]), -1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// Catches: a server that hands out connections without looking at the peer.
// The peer here has our own uid; the server is told to accept another one.
TEST(LocalSocketTest, PeerOfAnotherUidIsClosed)
{
    const QString name = apptest::uniqueName("uid");
    plat::LocalServer server;
    server.setAllowedUid(plat::currentUid() + 1);
    ASSERT_TRUE(server.listenPrivate(name));

    QLocalSocket client;
    ASSERT_TRUE(plat::connectLocalServer(client, name, kWaitMs));
    EXPECT_TRUE(waitUntil([&] { return server.refusedPeers() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_FALSE(server.hasPendingConnections());

    server.setAllowedUid(plat::currentUid());
    QLocalSocket accepted;
    ASSERT_TRUE(plat::connectLocalServer(accepted, name, kWaitMs));
    EXPECT_TRUE(server.waitForNewConnection(kWaitMs));
    EXPECT_NE(server.nextPendingConnection(), nullptr);
    EXPECT_EQ(server.refusedPeers(), 1);
}

// The same with a real process of another user; needs root to arrange.
TEST(LocalSocketTest, ProcessOfAnotherUserIsClosed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching to another user needs root";
    }
    // The test's own folders are closed to other users: this one is not.
    char pattern[] = "/tmp/torvane-uid-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const QString dir = QString::fromLocal8Bit(pattern);
    ::chmod(pattern, 0755);
    const QString path = dir + "/s";

    plat::LocalServer server;
    ASSERT_TRUE(server.listenPrivate(path));
    ::chmod(QFile::encodeName(path).constData(), 0777);

    const sockaddr_un address = addressOf(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls: the parent has threads.
        ::alarm(5);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::_exit(4);
        }
        char byte;
        // End of file: the server closed the connection.
        ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 5);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    EXPECT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(server.refusedPeers(), 1);
    EXPECT_FALSE(server.hasPendingConnections());
    server.close();
    QDir(dir).removeRecursively();
}

// Catches: arguments passed through a shell, which would expand them.
TEST(ProcessTest, ArgumentsReachTheProgramVerbatim)
{
    const plat::ProgramResult result =
        plat::runProgram("printf", {"%s|", "a b", "$(echo hi);`id` *", ""}, kWaitMs);
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, QByteArray("a b|$(echo hi);`id` *||"));
}

TEST(ProcessTest, MissingProgramDoesNotStart)
{
    EXPECT_FALSE(plat::runProgram("/nonexistent/program", {}, kWaitMs).started);
    EXPECT_FALSE(plat::startDetached("/nonexistent/program", {}));
}

// Catches: a wait that outlasts its limit, or a program left running after it.
TEST(ProcessTest, ProgramRunningTooLongIsKilled)
{
    const plat::ProgramResult result = plat::runProgram("sleep", {"60"}, 200);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.finished);
}

TEST(ProcessTest, DetachedProgramRunsInItsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qint64 pid = 0;
    ASSERT_TRUE(plat::startDetached("touch", {"made by child"}, dir.path(), &pid));
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(dir.filePath("made by child")); }));
}

} // namespace
