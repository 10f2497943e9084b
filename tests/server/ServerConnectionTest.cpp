// The account server's connections: framing that a proxy in front could read
// differently, refusals that must reach the peer, and peers that would hold
// the request threads (idle keep-alive, trickled requests) or a reply.

#include "ServerProcess.h"

#include "CGuardedServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kFollowUp = "GET /avatar/default.png HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";

// Catches: requests whose framing the library reads one way and a proxy
// another (a request hidden in a body answered), bare-LF and trailer lines
// answered as requests of their own, ambiguous framing served.
TEST(ServerConnection, AmbiguousFramingIsRefusedAndTrailersAreDropped)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({}, error)) << error;
    const std::string post = "POST /avatar/default.png HTTP/1.1\r\nHost: h\r\n";
    const std::string hidden = "GET /avatar/default.png HTTP/1.1\r\nHost: h\r\n\r\n";
    struct Case
    {
        const char* name;
        std::string request; // kFollowUp comes after it on the same connection
        std::vector<int> statuses;
    };
    const Case cases[] = {
        {"Content-Length with chunked",
         post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden,
         {400}},
        {"two Content-Lengths that differ",
         post + "Content-Length: 0\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
         {400}},
        {"Content-Length that is not a number", post + "Content-Length: +5\r\n\r\nabcde", {400}},
        {"a coding other than chunked",
         post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + std::to_string(hidden.size()) + "\r\n" + hidden,
         {400}},
        {"bare LF in a header line", "GET /avatar/default.png HTTP/1.1\r\nHost: h\nX-A: b\r\n\r\n", {400}},
        {"bare LF after the request line", "GET /avatar/default.png HTTP/1.1\nHost: h\r\n\r\n", {400}},
        {"chunk data without its CRLF",
         post + "Transfer-Encoding: chunked\r\n\r\n4\r\nabcd" + hidden + "0\r\n\r\n",
         {400}},
        {"chunk size that is not hex",
         post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabcd\r\n0\r\n\r\n",
         {400}},
        {"trailer lines past the header limit",
         post + "Transfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n" + repeat("X-T: 1\r\n", 2000) + "\r\n",
         {431}},
        {"a line that is no request", "HELLO\r\n" + repeat("X-T: 1\r\n", 20), {400}},
        {"request line too long, with a body",
         "POST /avatar/default.png?" + std::string(9000, 'a') +
             " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
         {414}},
        // Sound framing, answered and the connection kept for the next request.
        {"trailers",
         post + "Transfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\nX-A: 1\r\nX-B: 2\r\n\r\n",
         {200, 200}},
        {"chunk extension",
         post + "Transfer-Encoding: ChunKed\r\n\r\n4;a=b\r\nabcd\r\n0\r\n\r\n",
         {200, 200}},
        {"the same Content-Length twice",
         post + "Content-Length: 3\r\nContent-Length: 003\r\n\r\nabc",
         {200, 200}},
    };
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.request + kFollowUp);
        EXPECT_EQ(connection.statusesUntilClose(), c.statuses) << c.name;
    }
    const std::string log = server.logText();
    EXPECT_EQ(log.find("X-T"), std::string::npos) << "a trailer line was logged as a request";
    EXPECT_EQ(server.client()->Get("/avatar/default.png")->status, 200);
}

// Catches: a request without Content-Length and Transfer-Encoding read for a
// body up to the peer's close, so that it waits out the read timeout, is
// refused and takes the next request on the connection for its body.
TEST(ServerConnection, ARequestWithoutLengthOrCodingHasAnEmptyBody)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({}, error)) << error;
    struct Case
    {
        const char* name;
        std::string request; // kFollowUp comes after it on the same connection
        std::vector<int> statuses;
    };
    const Case cases[] = {
        {"POST", "POST /avatar/default.png HTTP/1.1\r\nHost: h\r\n\r\n", {200, 200}},
        {"POST with a form type",
         "POST /avatar/default.png HTTP/1.1\r\nHost: h\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\n\r\n",
         {200, 200}},
        {"HTTP/1.0 POST, which closes after its answer", "POST /avatar/default.png HTTP/1.0\r\n\r\n", {200}},
    };
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.request + kFollowUp);
        EXPECT_EQ(connection.statusesUntilClose(), c.statuses) << c.name;
    }
}

// Catches: a refused request closed with the rest of it unread, which resets
// the connection: a peer still sending loses the answer.
TEST(ServerConnection, ARefusalReachesAPeerThatIsStillSending)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({}, error)) << error;
    const std::string post = "POST /api/report/online HTTP/1.1\r\nHost: h\r\n";
    // More than the socket buffers of both ends hold while nobody reads.
    const std::size_t chunks = 2048;
    struct Case
    {
        const char* name;
        std::string head; // sent first
        int interim;      // status awaited before the rest, 0: none
        std::string rest;
        int status;
    };
    const Case cases[] = {
        {"chunked body over the limit after 100 Continue",
         post + "Expect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n", 100, chunked(chunks, 4096),
         413},
        {"declared length over the limit, body sent anyway",
         post + "Content-Length: " + std::to_string(chunks * 4096) + "\r\n\r\n", 0,
         std::string(chunks * 4096, 'x'), 413},
        {"header block over the limit", "GET /t.php HTTP/1.1\r\n", 0, repeat("A: b\r\n", chunks * 700), 431},
    };
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(c.head)) << c.name;
        if (c.interim != 0) {
            ASSERT_EQ(connection.readAnswer(), c.interim) << c.name;
        }
        // A client whose sending fails reports that, without reading.
        EXPECT_TRUE(connection.send(c.rest)) << c.name << ": reset while sending";
        EXPECT_EQ(connection.status(), c.status) << c.name;
    }
}

// Peers that hold a request thread each, from one address, for a bounded time.
class Holders
{
public:
    enum Kind { IdleKeepAlive, TrickledHeader };

    Holders(int port, Kind kind, int count)
    {
        for (int i = 0; i < count; ++i) {
            m_connections.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
        }
        for (auto& c : m_connections) {
            m_threads.emplace_back([this, kind, connection = c.get()] { hold(kind, *connection); });
        }
    }
    ~Holders()
    {
        m_stop = true;
        for (auto& c : m_connections) {
            ::shutdown(c->fd(), SHUT_RDWR);
        }
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    // Once every holder has its thread.
    bool waitHeld()
    {
        const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
        while (m_held < static_cast<int>(m_connections.size()) && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_held == static_cast<int>(m_connections.size());
    }

private:
    void pause(std::chrono::milliseconds length)
    {
        const Clock::time_point until = Clock::now() + length;
        while (!m_stop && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void hold(Kind kind, RawConnection& c)
    {
        const std::string request = "GET /avatar/default.png HTTP/1.1\r\nHost: h\r\n\r\n";
        switch (kind) {
        case IdleKeepAlive:
            // A short request every second keeps the idle limit from ending it.
            for (int i = 0; i < 10 && !m_stop; ++i) {
                if (!c.send(request) || c.readAnswer() != 200) {
                    return;
                }
                if (i == 0) {
                    ++m_held;
                }
                pause(std::chrono::milliseconds(1000));
            }
            break;
        case TrickledHeader:
            // A header line now and then, within the read timeout.
            if (c.send("GET /avatar/default.png HTTP/1.1\r\n")) {
                ++m_held;
            }
            for (int i = 0; i < 10 && !m_stop && c.send("X-Slow: 1\r\n"); ++i) {
                pause(std::chrono::milliseconds(1000));
            }
            break;
        }
    }

    std::vector<std::unique_ptr<RawConnection>> m_connections;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_held{0};
};

// Catches: connections that keep within every limit holding all request
// threads, so that another client gets no answer.
TEST(ServerConnection, PeersThatKeepTheirLimitsCannotHoldEveryThread)
{
    struct Case
    {
        const char* name;
        Holders::Kind kind;
    };
    const Case cases[] = {
        {"idle keep-alive connections", Holders::IdleKeepAlive},
        {"trickled header blocks", Holders::TrickledHeader},
    };
    for (const Case& c : cases) {
        ServerProcess server;
        std::string error;
        ASSERT_TRUE(server.start({"--threads", "4"}, error)) << error;
        Holders holders(server.port(), c.kind, 4);
        ASSERT_TRUE(holders.waitHeld()) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto client = server.client();
        client->set_read_timeout(4);
        const httplib::Result reply = client->Get("/avatar/default.png");
        EXPECT_TRUE(reply && reply->status == 200) << c.name << ": no answer while they hold the threads";
    }
}

// Eight connections each from 127.0.0.2, .3 and .4, within the address cap
// and more than the server's threads, that send nothing of a request (or
// its request line only) and connect again as soon as the server ends them
// (or, fleeting, after 200 ms: before the server would take their thread).
class Crowd
{
public:
    enum Kind { Silent, Fleeting, RequestLineOnly };

    Crowd(int port, Kind kind)
    {
        for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
            for (int i = 0; i < 8; ++i) {
                m_threads.emplace_back([this, port, kind, source] { crowd(port, kind, source); });
            }
        }
    }
    ~Crowd()
    {
        m_stop = true;
        for (std::thread& t : m_threads) {
            t.join();
        }
    }

private:
    void crowd(int port, Kind kind, const char* source)
    {
        while (!m_stop) {
            RawConnection c(port, source);
            if (!c.connected() ||
                (kind == RequestLineOnly && !c.send("GET /avatar/default.png HTTP/1.1\r\n"))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
            while (!m_stop && !c.closedByServer(std::chrono::milliseconds(50)) &&
                   (kind != Fleeting || Clock::now() < until)) {
            }
        }
    }

    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
};

// Catches: a slow but honest request cut off (408) to free a thread while
// connections that sent nothing, or those of crowded addresses, could give
// theirs up instead.
TEST(ServerConnection, AnArrivingRequestOutlastsACrowdWaitingForThreads)
{
    struct Case
    {
        const char* name;
        Crowd::Kind kind;
    };
    const Case cases[] = {
        {"connections that send nothing", Crowd::Silent},
        {"connections that send nothing for 200 ms each", Crowd::Fleeting},
        {"connections that stop after their request line", Crowd::RequestLineOnly},
    };
    for (const Case& c : cases) {
        ServerProcess server;
        std::string error;
        ASSERT_TRUE(server.start({}, error)) << error;
        Crowd crowd(server.port(), c.kind);
        // Every thread taken and connections waiting for one.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const int pause : {0, 300, 700, 700}) {
            RawConnection honest(server.port());
            ASSERT_TRUE(honest.connected());
            // The pause starts once the server has read the header block.
            honest.send("POST /avatar/default.png HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
                        "Content-Length: 4\r\nConnection: close\r\n\r\n");
            ASSERT_EQ(honest.readAnswer(), 100) << c.name;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            honest.send("abcd");
            EXPECT_EQ(honest.readAnswer(), 200) << c.name << ", body after " << pause << " ms";
        }
    }
}

// Catches: one connection serving pipelined requests without end.
TEST(ServerConnection, AConnectionEndsAfterItsRequestCap)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({}, error)) << error;
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected());
    const asrv::GuardLimits limits;
    connection.send(
        repeat("GET /avatar/default.png HTTP/1.1\r\nHost: h\r\n\r\n", limits.keepAliveRequests + 5));
    const std::vector<int> statuses = connection.statusesUntilClose();
    EXPECT_EQ(statuses.size(), limits.keepAliveRequests);
}

// The guard's stream on one end of a socket pair, served by a processor that
// answers each line with "ok".
struct LinePeer
{
    int pair[2] = {-1, -1};
    LinePeer() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair); }
    ~LinePeer()
    {
        ::close(pair[0]);
        ::close(pair[1]);
    }
};

// Catches: a connection kept for as long as its peer sends now and then.
TEST(ServerConnection, AConnectionClosesAfterItsLifetime)
{
    LinePeer peer;
    asrv::GuardLimits limits;
    limits.connectionLifetime = std::chrono::milliseconds(300);
    asrv::CPeerCounter peers;
    asrv::CConnectionBoard board;
    board.queued();
    std::vector<bool> lastFlags;
    std::thread serving([&] {
        asrv::serveGuarded(
            peer.pair[0], nullptr, limits, peers, board, [] { return false; },
            [&](httplib::Stream& stream, bool closeConnection, bool& connectionClosed, SSL*) {
                char c = 0;
                while (stream.read(&c, 1) == 1 && c != '\n') {
                }
                lastFlags.push_back(closeConnection);
                connectionClosed = false;
                return stream.write("ok\n", 3) == 3;
            },
            nullptr);
        peer.pair[0] = -1;
    });
    char answer[3];
    ASSERT_EQ(::send(peer.pair[1], "a\r\n", 3, MSG_NOSIGNAL), 3);
    ASSERT_EQ(::recv(peer.pair[1], answer, 3, MSG_WAITALL), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(::send(peer.pair[1], "b\r\n", 3, MSG_NOSIGNAL), 3);
    ASSERT_EQ(::recv(peer.pair[1], answer, 3, MSG_WAITALL), 3);
    // The second answer was the last: the connection closes after it.
    timeval timeout{6, 0};
    ::setsockopt(peer.pair[1], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    EXPECT_EQ(::recv(peer.pair[1], answer, 3, 0), 0) << "still open";
    serving.join();
    EXPECT_EQ(lastFlags, (std::vector<bool>{false, true}));
}

// Catches: a reply kept on its way for as long as the peer reads a little
// within each read timeout.
TEST(ServerConnection, AReplyThatCannotBeSentInTimeEndsTheConnection)
{
    LinePeer peer;
    asrv::GuardLimits limits;
    limits.readTimeout = std::chrono::milliseconds(300);
    limits.writeDeadline = std::chrono::milliseconds(500);
    // As the server's sockets are.
    ASSERT_EQ(::fcntl(peer.pair[0], F_SETFL, ::fcntl(peer.pair[0], F_GETFL) | O_NONBLOCK), 0);
    asrv::CGuardedStream stream(peer.pair[0], nullptr, limits);
    const std::size_t total = 4 * 1024 * 1024;
    std::atomic<std::size_t> read{0};
    std::thread reader([&] {
        std::string buffer(64 * 1024, '\0');
        while (read < total) {
            const ssize_t n = ::recv(peer.pair[1], buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                return;
            }
            read += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const std::string reply(total, 'r');
    EXPECT_EQ(stream.write(reply.data(), reply.size()), -1);
    EXPECT_LT(read.load(), total);
    ::shutdown(peer.pair[0], SHUT_RDWR);
    reader.join();
}

} // namespace
} // namespace servertest
