// The message bus between processes, through libVestra.so: every endpoint is
// a helper process (BusPeer), each test on a bus of its own (a private
// runtime folder of its own).

#include "BusPeer.h"
#include "QEventLog.h"
#include "TestEnv.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const QString kBusName = QStringLiteral("KarvoGlobalEventServer");
const QString kServing = QStringLiteral("log Server is listening");
const QString kConnected = QStringLiteral("log Client is connected");

// True when some process holds an flock on the file.
bool lockHeld(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

class EventBus : public testing::Test
{
protected:
    void SetUp() override
    {
        static QAtomicInt counter;
        m_runtime = testenv::root() + QStringLiteral("/bus-%1").arg(counter.fetchAndAddRelaxed(1));
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(m_runtime).constData(), 0700), 0);
        // The helpers inherit it: they all meet on this test's bus only.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    }

    QString socketPath() const { return m_runtime + QLatin1Char('/') + kBusName; }
    QString lockPath() const { return socketPath() + QStringLiteral(".lock"); }

    BusPeer& launch(const QString& label)
    {
        m_peers.push_back(std::make_unique<BusPeer>(label));
        BusPeer& peer = *m_peers.back();
        EXPECT_TRUE(peer.launch()) << label.toStdString();
        return peer;
    }

    // A started endpoint that has reported `role`.
    BusPeer& join(const QString& label, const QString& role)
    {
        BusPeer& peer = launch(label);
        peer.command(QStringLiteral("start"));
        EXPECT_EQ(peer.waitFor(role), role) << label.toStdString();
        return peer;
    }

    // A client that the server has accepted: its greeting has arrived there.
    BusPeer& joinAsClient(const QString& label, BusPeer& server)
    {
        BusPeer& client = join(label, kConnected);
        client.command(QStringLiteral("send 10 \"hello %1\"").arg(label));
        const QString greeting = QStringLiteral("recv 10 \"hello %1\"").arg(label);
        EXPECT_EQ(server.waitFor(greeting), greeting);
        return client;
    }

    // Opens `count` connections of this test process to the bus, as any
    // process of the user can, and lets the server take them as they come.
    void openRawConnections(BusPeer& server, int count, std::vector<std::unique_ptr<QLocalSocket>>& sockets)
    {
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<QLocalSocket>());
            sockets.back()->connectToServer(socketPath());
            ASSERT_TRUE(sockets.back()->waitForConnected(5000)) << i;
            // The server's queue of new connections is short: let it take them.
            if (i % 8 == 7) {
                ASSERT_TRUE(server.sync());
            }
        }
        ASSERT_TRUE(server.sync());
    }

    QString m_runtime;
    std::vector<std::unique_ptr<BusPeer>> m_peers;
};

// Whether the other end still holds the connection; reads what is pending
// first, so a close that has arrived is seen.
bool isOpen(QLocalSocket& socket)
{
    socket.waitForReadyRead(0);
    return socket.state() == QLocalSocket::ConnectedState;
}

TEST_F(EventBus, LoneProcessServesOnAPrivateSocket)
{
    BusPeer& a = join(QStringLiteral("A"), kServing);
    EXPECT_EQ(a.count(kConnected), 0);

    // Only the user may reach the socket: a user-only socket file in the
    // private runtime folder, not one open to every user of the machine.
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, mode_t(0700));
    EXPECT_EQ(info.st_uid, ::geteuid());
    // The bus lock is a lock file beside it, held while the process serves.
    EXPECT_TRUE(QFileInfo(lockPath()).isFile());
    EXPECT_TRUE(lockHeld(lockPath()));

    // Its own messages reach nobody, itself included.
    a.command(QStringLiteral("send 5 {}"));
    ASSERT_TRUE(a.sync());
    EXPECT_TRUE(a.received().isEmpty());
}

// Fault: the serving process accepted every connection of the user, so any
// local process could open connections until it had no descriptors left.
TEST_F(EventBus, ServerHoldsOnlyALimitedNumberOfConnections)
{
    BusPeer& a = join(QStringLiteral("A"), kServing);
    const auto openDescriptors = [&a] {
        return QDir(QStringLiteral("/proc/%1/fd").arg(a.pid()))
            .entryList(QDir::NoDotAndDotDot | QDir::System)
            .size();
    };
    const int before = openDescriptors();
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    ASSERT_NO_FATAL_FAILURE(openRawConnections(a, 3 * QEventLog::kMaxClients, flood));
    const auto stillOpen = [&flood] {
        int open = 0;
        for (const auto& socket : flood) {
            open += isOpen(*socket) ? 1 : 0;
        }
        return open;
    };
    const QDeadlineTimer deadline(10000);
    while (stillOpen() > QEventLog::kMaxClients && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(stillOpen(), QEventLog::kMaxClients);
    EXPECT_LE(openDescriptors(), before + QEventLog::kMaxClients);

    // Once the connections go, the bus takes clients again.
    flood.clear();
    const QDeadlineTimer drained(10000);
    while (openDescriptors() > before && !drained.hasExpired()) {
        a.poll(20);
    }
    BusPeer& b = joinAsClient(QStringLiteral("B"), a);
    a.command(QStringLiteral("send 41 \"after the flood\""));
    EXPECT_EQ(b.waitFor(QStringLiteral("recv 41")), QStringLiteral("recv 41 \"after the flood\""));
}

// Fault: a process of the user that held every place on the bus shut every
// other program out: the server refused each new connection, and the real
// endpoints' messages were all lost.
TEST_F(EventBus, NewEndpointTakesThePlaceOfTheLongestIdleConnection)
{
    BusPeer& a = join(QStringLiteral("A"), kServing);
    std::vector<std::unique_ptr<QLocalSocket>> held;
    ASSERT_NO_FATAL_FAILURE(openRawConnections(a, QEventLog::kMaxClients, held));
    // The first connection speaks, so the second one is now the longest idle.
    held.front()->write(R"({"Data":"still here","ProcessId":1,"Type":3})"
                        "\n");
    ASSERT_TRUE(held.front()->waitForBytesWritten(5000));
    ASSERT_EQ(a.waitFor(QStringLiteral("recv 3 ")), QStringLiteral("recv 3 \"still here\""));

    BusPeer& b = joinAsClient(QStringLiteral("B"), a);
    a.command(QStringLiteral("send 42 \"to B\""));
    EXPECT_EQ(b.waitFor(QStringLiteral("recv 42")), QStringLiteral("recv 42 \"to B\""));
    b.command(QStringLiteral("send 43 \"from B\""));
    EXPECT_EQ(a.waitFor(QStringLiteral("recv 43")), QStringLiteral("recv 43 \"from B\""));

    const QDeadlineTimer deadline(10000);
    while (isOpen(*held[1]) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_FALSE(isOpen(*held[1]));
    int open = 0;
    for (const auto& socket : held) {
        open += isOpen(*socket) ? 1 : 0;
    }
    EXPECT_EQ(open, QEventLog::kMaxClients - 1);
    EXPECT_TRUE(isOpen(*held.front()));
}

// Fault: a process of the user that kept the bus's connections busy (a byte
// every 50 ms, never a message) and opened a new connection every 20 ms made
// the server close its longest-idle connection each time: the real endpoint,
// between two of its messages. It lost about half of them and went through a
// new connection after each one. The flood runs for as long as the endpoint
// sends, a few seconds.
TEST_F(EventBus, BusyConnectionsThatSendNoMessageDoNotCutAnEndpointOff)
{
    constexpr int kMessages = 15;
    constexpr int kMessageEveryMs = 200;
    constexpr int kByteEveryMs = 50;
    constexpr int kConnectEveryMs = 20;
    BusPeer& a = join(QStringLiteral("A"), kServing);
    BusPeer& b = joinAsClient(QStringLiteral("B"), a);
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    ASSERT_NO_FATAL_FAILURE(openRawConnections(a, QEventLog::kMaxClients - 1, flood));

    QElapsedTimer clock;
    clock.start();
    qint64 nextByte = 0;
    qint64 nextConnection = 0;
    qint64 nextMessage = 0;
    int sent = 0;
    while (sent < kMessages) {
        const qint64 now = clock.elapsed();
        if (now >= nextByte) {
            for (const auto& socket : flood) {
                socket->write("x");
                socket->flush();
            }
            nextByte += kByteEveryMs;
        }
        if (now >= nextConnection) {
            flood.push_back(std::make_unique<QLocalSocket>());
            flood.back()->connectToServer(socketPath());
            nextConnection += kConnectEveryMs;
        }
        if (now >= nextMessage) {
            b.command(QStringLiteral("send 50 %1").arg(++sent));
            nextMessage += kMessageEveryMs;
        }
        QCoreApplication::processEvents();
        flood.erase(std::remove_if(flood.begin(), flood.end(),
                                   [](const std::unique_ptr<QLocalSocket>& socket) {
                                       return socket->state() == QLocalSocket::UnconnectedState;
                                   }),
                    flood.end());
        QThread::msleep(2);
    }
    flood.clear();

    // Everything B sent has left it; what reached A comes within a moment.
    ASSERT_TRUE(b.sync());
    const QDeadlineTimer deadline(2000);
    while (a.count(QStringLiteral("recv 50 ")) < kMessages && !deadline.hasExpired()) {
        a.poll(20);
    }
    QStringList expected;
    for (int i = 1; i <= kMessages; ++i) {
        expected.append(QStringLiteral("recv 50 %1").arg(i));
    }
    QStringList delivered;
    for (const QString& message : a.received()) {
        if (message.startsWith(QLatin1String("50 "))) {
            delivered.append(QStringLiteral("recv ") + message);
        }
    }
    RecordProperty("delivered", int(delivered.size()));
    RecordProperty("connections", b.count(kConnected));
    std::cout << "B's messages delivered under the flood: " << delivered.size() << " of " << kMessages
              << ", over " << b.count(kConnected) << " connection(s)" << std::endl;
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(b.count(kConnected), 1) << "connections B went through";
}

// Fault: a client that the server accepted and closed at once (as a full
// server did) connected again 10 ms later, every time: some 67 connections a
// second for as long as it ran. The pause doubles up to a second, so over
// three seconds a dozen connections are plenty; the old client made hundreds.
TEST_F(EventBus, ClientThatIsClosedAtOnceBacksOff)
{
    // This test process stands in for the serving side.
    QLocalServer server;
    ASSERT_TRUE(server.listen(socketPath()));
    join(QStringLiteral("B"), kConnected);
    int connections = 0;
    const QDeadlineTimer window(3000);
    while (!window.hasExpired()) {
        if (server.waitForNewConnection(int(qMax<qint64>(1, window.remainingTime())))) {
            while (QLocalSocket* socket = server.nextPendingConnection()) {
                ++connections;
                socket->abort();
                delete socket;
            }
        }
    }
    EXPECT_GE(connections, 2);
    EXPECT_LE(connections, 12);
}

TEST_F(EventBus, ClientsReachOnlyTheServerAndTheServerReachesAll)
{
    BusPeer& a = join(QStringLiteral("A"), kServing);
    BusPeer& b = joinAsClient(QStringLiteral("B"), a);
    BusPeer& c = joinAsClient(QStringLiteral("C"), a);

    b.command(QStringLiteral("send 11 {\"from\":\"B\"}"));
    EXPECT_EQ(a.waitFor(QStringLiteral("recv 11")), QStringLiteral("recv 11 {\"from\":\"B\"}"));

    // Had the server passed B's message on, it would have come before this
    // one on the same connection.
    a.command(QStringLiteral("send 12 {\"from\":\"A\",\"n\":[1,2]}"));
    const QString fromA = QStringLiteral("recv 12 {\"from\":\"A\",\"n\":[1,2]}");
    EXPECT_EQ(b.waitFor(QStringLiteral("recv 12")), fromA);
    EXPECT_EQ(c.waitFor(QStringLiteral("recv 12")), fromA);
    EXPECT_EQ(b.received(), QStringList{fromA.mid(5)});
    EXPECT_EQ(c.received(), QStringList{fromA.mid(5)});
    EXPECT_EQ(a.received(), (QStringList{"10 \"hello B\"", "10 \"hello C\"", "11 {\"from\":\"B\"}"}));
}

TEST_F(EventBus, ServerDropsMessagesThatCarryItsOwnProcessId)
{
    BusPeer& a = join(QStringLiteral("A"), kServing);
    BusPeer& b = joinAsClient(QStringLiteral("B"), a);

    const struct
    {
        qint64 processId;
        bool delivered;
    } cases[] = {
        {a.pid(), false},
        {b.pid(), true},
        {0, true},
    };
    int type = 20;
    QStringList expected = a.received();
    for (const auto& c : cases) {
        ++type;
        b.command(QStringLiteral("text {\"Data\":%1,\"ProcessId\":%2,\"Type\":%3}")
                      .arg(c.processId)
                      .arg(c.processId)
                      .arg(type));
        if (c.delivered) {
            expected.append(QStringLiteral("%1 %2").arg(type).arg(c.processId));
        }
    }
    // A last message on the same connection: everything before it has been
    // handled when it arrives.
    b.command(QStringLiteral("send 29 null"));
    expected.append(QStringLiteral("29 null"));
    EXPECT_EQ(a.waitFor(QStringLiteral("recv 29")), QStringLiteral("recv 29 null"));
    EXPECT_EQ(a.received(), expected);
}

TEST_F(EventBus, ClientsElectANewServerWhenTheServerIsKilled)
{
    BusPeer& a = join(QStringLiteral("A"), kServing);
    BusPeer& b = joinAsClient(QStringLiteral("B"), a);
    BusPeer& c = joinAsClient(QStringLiteral("C"), a);

    // Killed, the server leaves its socket file behind; whoever wins the
    // lock takes the stale name over.
    a.kill();
    ASSERT_TRUE(QFileInfo::exists(socketPath()));

    BusPeer* server = nullptr;
    const QDeadlineTimer deadline(10000);
    while (!server && !deadline.hasExpired()) {
        for (BusPeer* peer : {&b, &c}) {
            peer->poll(20);
            if (peer->count(kServing) > 0) {
                server = peer;
            }
        }
    }
    ASSERT_NE(server, nullptr) << "no new server within 10 s";
    BusPeer& client = server == &b ? c : b;
    // The other one joins the new server after its retries.
    EXPECT_EQ(client.waitForNth(kConnected, 2), kConnected);
    EXPECT_EQ(client.count(kServing), 0);
    EXPECT_TRUE(lockHeld(lockPath()));

    client.command(QStringLiteral("send 31 \"to the new server\""));
    EXPECT_EQ(server->waitFor(QStringLiteral("recv 31")), QStringLiteral("recv 31 \"to the new server\""));
    server->command(QStringLiteral("send 32 \"from the new server\""));
    EXPECT_EQ(client.waitFor(QStringLiteral("recv 32")), QStringLiteral("recv 32 \"from the new server\""));
}

TEST_F(EventBus, StopLetsAnotherProcessServe)
{
    BusPeer& a = join(QStringLiteral("A"), kServing);
    BusPeer& b = joinAsClient(QStringLiteral("B"), a);

    // Stopping gives the lock up and drops the clients, so B elects itself
    // instead of retrying for as long as A runs.
    a.command(QStringLiteral("stop"));
    ASSERT_EQ(b.waitFor(kServing), kServing);

    BusPeer& d = joinAsClient(QStringLiteral("D"), b);
    b.command(QStringLiteral("send 41 {}"));
    EXPECT_EQ(d.waitFor(QStringLiteral("recv 41")), QStringLiteral("recv 41 {}"));
    ASSERT_TRUE(a.sync());
    EXPECT_EQ(a.count(QStringLiteral("recv 41")), 0);

    // A stopped endpoint can take part again, now as a client.
    a.command(QStringLiteral("start"));
    EXPECT_EQ(a.waitFor(kConnected), kConnected);
}

// How bytes arrive on a connection must not decide what is delivered: every
// complete line is one message, whether it came alone, with others, or in
// parts. Lines that are no bus message are dropped.
struct Delivery
{
    const char* name;
    std::vector<QByteArray> parts; // written one after another, each read apart
    QStringList expected;          // "recv" lines, without the prefix
};

std::vector<Delivery> deliveries()
{
    const QByteArray one = R"({"Data":{"k":"v"},"ProcessId":1,"Type":7})";
    const QByteArray two = R"({"Data":[1,2],"ProcessId":1,"Type":8})";
    return {
        {"back to back", {one + '\n' + two + '\n'}, {"7 {\"k\":\"v\"}", "8 [1,2]"}},
        {"split", {one.left(10), one.mid(10) + '\n'}, {"7 {\"k\":\"v\"}"}},
        {"split three ways with the next one",
         {one.left(5), one.mid(5, 20), one.mid(25) + '\n' + two.left(3), two.mid(3) + '\n'},
         {"7 {\"k\":\"v\"}", "8 [1,2]"}},
        {"no JSON, no object, type or process id not a number",
         {"not json\n[1]\n" + one + "\n{\"Type\":\"7\",\"ProcessId\":1}\n{\"Type\":7,\"ProcessId\":-1}\n\n" +
          two + '\n'},
         {"7 {\"k\":\"v\"}", "8 [1,2]"}},
    };
}

// Writes the parts, each read apart from the next one, and returns what the
// helper signalled for them.
QString deliver(QLocalSocket& socket, BusPeer& peer, const Delivery& delivery)
{
    const int before = peer.count(QStringLiteral("recv "));
    for (const QByteArray& part : delivery.parts) {
        socket.write(part);
        if (!socket.waitForBytesWritten(5000) && socket.bytesToWrite() > 0) {
            return QStringLiteral("write failed");
        }
        // Two round trips through the helper's event loop: the part has been
        // read when the next one is written.
        peer.sync();
        peer.sync();
    }
    // Whatever is expected has come, and nothing more came before the last
    // round trip.
    peer.waitForNth(QStringLiteral("recv "), before + int(delivery.expected.size()));
    peer.sync();
    return peer.received().mid(before).join(QStringLiteral(" | "));
}

TEST_F(EventBus, ServerDeliversEveryCompleteLine)
{
    BusPeer& a = join(QStringLiteral("A"), kServing);
    for (const Delivery& delivery : deliveries()) {
        SCOPED_TRACE(delivery.name);
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        // Once this greeting is in, the server reads the connection.
        socket.write(R"({"Data":"hi","ProcessId":1,"Type":1})"
                     "\n");
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
        ASSERT_EQ(a.waitFor(QStringLiteral("recv 1 ")), QStringLiteral("recv 1 \"hi\""));
        const QString expected = delivery.expected.join(QStringLiteral(" | "));
        EXPECT_EQ(deliver(socket, a, delivery), expected);
    }
}

TEST_F(EventBus, ClientDeliversEveryCompleteLine)
{
    // This test process stands in for the serving side.
    QLocalServer server;
    ASSERT_TRUE(server.listen(socketPath()));
    BusPeer& b = join(QStringLiteral("B"), kConnected);
    ASSERT_TRUE(server.waitForNewConnection(5000));
    std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
    ASSERT_TRUE(socket);
    for (const Delivery& delivery : deliveries()) {
        SCOPED_TRACE(delivery.name);
        const QString expected = delivery.expected.join(QStringLiteral(" | "));
        EXPECT_EQ(deliver(*socket, b, delivery), expected);
    }
}

} // namespace
