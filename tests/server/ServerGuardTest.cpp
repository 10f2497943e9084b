// The account server under hostile input: oversized header blocks and
// bodies, slow peers, text that is not UTF-8, the development key, and the
// store's limits, upkeep and file modes.

#include "ServerProcess.h"

#include "CGuardedServer.h"
#include "CRequestLog.h"
#include "CSqliteStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

// Catches: any number of header lines or bytes buffered (gigabytes from one
// request), a chunked or compressed body read past the payload limit.
TEST(ServerGuard, HeaderBlocksAndBodiesAreCappedWhateverTheirFraming)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--dev"}, error)) << error;
    const std::string post = "POST /api/report/online HTTP/1.1\r\nHost: h\r\n";
    struct Case
    {
        const char* name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"many header lines", "GET /t.php HTTP/1.1\r\n" + repeat("A: b\r\n", 5000) + "\r\n", 431},
        {"one long header line", "GET /t.php HTTP/1.1\r\nA: " + std::string(200000, 'x') + "\r\n\r\n", 431},
        {"long request line", "GET /" + std::string(200000, 'x') + " HTTP/1.1\r\n\r\n", 431},
        {"chunked body of 1 MiB", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(256, 4096), 413},
        {"chunked body just over the limit", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(17, 4096),
         413},
        {"declared length over the limit", post + "Content-Length: 300000000\r\n\r\n", 413},
        {"compressed body", post + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", 415},
        {"chunked body within the limit",
         post + "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(4, 1024), 200},
        {"99 header lines", "GET /avatar/default.png HTTP/1.1\r\n" + repeat("A: b\r\n", 98) + "\r\n", 200},
    };
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.request);
        EXPECT_EQ(connection.status(), c.status) << c.name;
    }
    // Still serving.
    EXPECT_EQ(server.client()->Get("/avatar/default.png")->status, 200);
}

// Catches: a request trickled a line at a time holding a request thread for
// as long as the peer likes.
TEST(ServerGuard, ARequestThatTricklesPastItsDeadlineIsCutOff)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    asrv::GuardLimits limits;
    limits.requestDeadline = std::chrono::milliseconds(400);
    limits.readTimeout = std::chrono::milliseconds(300);
    asrv::CGuardedStream stream(pair[0], nullptr, limits);
    std::thread trickle([&] {
        for (int i = 0; i < 20; ++i) {
            if (::send(pair[1], "A: b\r\n", 6, MSG_NOSIGNAL) != 6) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const Clock::time_point start = Clock::now();
    char c = 0;
    while (stream.read(&c, 1) == 1) {
    }
    const auto took = Clock::now() - start;
    EXPECT_EQ(stream.fault(), asrv::GuardFault::Deadline);
    EXPECT_GE(took, std::chrono::milliseconds(350));
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "each line came within the read timeout";
    ::shutdown(pair[0], SHUT_RDWR);
    trickle.join();
    ::close(pair[0]);
    ::close(pair[1]);
}

// Catches: slow peers taking every request thread, so that other clients get
// no answer; connections of one peer beyond its share.
TEST(ServerGuard, SlowPeersCannotStarveOthers)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--dev", "--threads", "4", "--peer-connections", "2"}, error)) << error;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
        ASSERT_TRUE(slow.back()->connected()) << "127.0.0.2 is not a loopback address here";
        slow.back()->send("GET /t.php HTTP/1.1\r\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto& s : slow) {
        s->send("A: b\r\n");
    }
    const Clock::time_point start = Clock::now();
    const auto client = server.client();
    client->set_read_timeout(5);
    const httplib::Result reply = client->Get("/avatar/default.png");
    ASSERT_TRUE(reply) << "no answer while slow peers trickle";
    EXPECT_EQ(reply->status, 200);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    // Which two of the six the server lets in depends on the order in which
    // its threads take them up, so count over all of them. The ones let in
    // get another header line, so that none reaches its idle limit while
    // the others are looked at.
    int refused = 0;
    for (auto& s : slow) {
        s->send("A: b\r\n");
    }
    for (auto& s : slow) {
        refused += s->closedByServer(std::chrono::milliseconds(500)) ? 1 : 0;
    }
    EXPECT_EQ(refused, 4) << "connections over the peer's share";
}

// Catches: bytes that are not UTF-8 stored and then echoed inside JSON
// replies that are no longer JSON; an e-mail address stored with a NUL
// that cuts it short or a bidirectional override that shows another one; a
// password's length in characters counted in bytes.
TEST(ServerGuard, TextThatIsNotUtf8OrHidesWhatItIsIsRefusedAndNotStored)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--dev"}, error)) << error;
    const auto client = server.client();
    const Device device = makeDevice("disk-utf8");
    const std::string token = loginDevice(*client, device);
    ASSERT_FALSE(token.empty());
    const auto times = [](const char* text, int n) { return repeat(text, static_cast<std::size_t>(n)); };
    const std::string emoji = "\xf0\x9f\x98\x80"; // U+1F600
    const std::string han = "\xe5\xaf\x86";       // U+5BC6
    struct Case
    {
        const char* path;
        std::string value;
        int code;
    };
    const Case cases[] = {
        {"/api/bind-email", "\xff\xfe@example.com", asrv::CodeBadParameter},
        {"/api/bind-email", "a\xc0\xaf@example.com", asrv::CodeBadParameter},     // overlong "/"
        {"/api/bind-email", "a\xed\xa0\x80@example.com", asrv::CodeBadParameter}, // surrogate
        {"/api/bind-email", "a\xe4\xb8@example.com", asrv::CodeBadParameter},     // cut short
        {"/api/bind-email", "plain@example.com", asrv::CodeOk},
        {"/api/bind-email", std::string("x\0y@evil.com", 12), asrv::CodeBadParameter},
        {"/api/bind-email", "moc.\xe2\x80\xaelive@example.com", asrv::CodeBadParameter}, // U+202E
        {"/api/bind-email", "a\x01@example.com", asrv::CodeBadParameter},
        {"/api/bind-email", "a\x7f@example.com", asrv::CodeBadParameter},         // DEL
        {"/api/bind-email", "a\xc2\x85@example.com", asrv::CodeBadParameter},     // U+0085
        {"/api/bind-email", "a\xc2\x9b@example.com", asrv::CodeBadParameter},     // U+009B
        {"/api/bind-email", "a\xe2\x80\x8e@example.com", asrv::CodeBadParameter}, // U+200E
        {"/api/bind-email", "a\xe2\x81\xa6@example.com", asrv::CodeBadParameter}, // U+2066
        {"/api/bind-email", "a\xd8\x9c@example.com", asrv::CodeBadParameter},     // U+061C
        {"/api/bind-email", "\xe9\x82\xae\xe4\xbb\xb6@example.com", asrv::CodeOk},
        {"/api/set-pwd", times(emoji.c_str(), 2), asrv::CodeBadParameter}, // 8 bytes
        {"/api/set-pwd", times(han.c_str(), 50), asrv::CodeOk},            // 150 bytes
        {"/api/set-pwd", times(han.c_str(), 7), asrv::CodeBadParameter},
        {"/api/set-pwd", times(han.c_str(), 8), asrv::CodeOk},
        {"/api/set-pwd", times(han.c_str(), 128), asrv::CodeOk},
        {"/api/set-pwd", times(han.c_str(), 129), asrv::CodeBadParameter},
    };
    std::string stored;
    for (const Case& c : cases) {
        const std::string name = c.path == std::string("/api/set-pwd") ? "password" : "email";
        int status = 0;
        const Json::Value reply =
            callApi(*client, device, {"POST", c.path, {{name, c.value}}, token}, &status);
        ASSERT_TRUE(reply.isObject()) << "reply is not JSON (status " << status << ")";
        EXPECT_EQ(reply["code"].asInt(), c.code) << c.path << " " << c.value;
        if (name == "email") {
            stored = c.code == asrv::CodeOk ? c.value : stored;
            const Json::Value me = callApi(*client, device, {"GET", "/api/mem_profile", {}, token});
            ASSERT_TRUE(me.isObject());
            EXPECT_EQ(me["data"]["bind_email"].asString(), stored) << c.value;
        }
    }
}

// Catches: /dev/ endpoints (SMS codes, the echo of a request with its
// token) open to anyone who can reach the port.
TEST(ServerGuard, DevelopmentEndpointsNeedThisRunsKey)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--dev"}, error)) << error;
    const std::string keyFile = server.dir() + "/account.db-dev-key";
    struct stat info
    {
    };
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string key = server.devKey();
    EXPECT_EQ(key.size(), 64u);

    const auto keyless = server.client(false);
    const auto keyed = server.client();
    struct Case
    {
        const char* method;
        const char* target;
    };
    const Case cases[] = {
        {"GET", "/dev/last-request"},
        {"GET", "/dev/sms/outbox"},
        {"POST", "/dev/clock?advance=1"},
        {"POST", "/dev/qr/confirm?ewm_id=1"},
    };
    for (const Case& c : cases) {
        const bool post = std::string(c.method) == "POST";
        const auto send = [&](httplib::Client& client, const httplib::Headers& headers) {
            return post ? client.Post(c.target, headers, "", "application/x-www-form-urlencoded")
                        : client.Get(c.target, headers);
        };
        EXPECT_EQ(send(*keyless, {})->status, 403) << c.target << " without a key";
        EXPECT_EQ(send(*keyless, {{"X-Dev-Key", std::string(64, '0')}})->status, 403) << c.target;
        EXPECT_EQ(send(*keyless, {{"X-Dev-Key", key + "0"}})->status, 403) << c.target;
        EXPECT_EQ(send(*keyed, {})->status, 200) << c.target << " with the key";
    }
    // The key is a form field for the confirmation page opened by hand, and
    // a new one each run.
    EXPECT_EQ(
        keyless->Post("/dev/clock?advance=1", "dev_key=" + key, "application/x-www-form-urlencoded")->status,
        200);
    EXPECT_EQ(server.stop(), 0);
    ServerProcess again;
    ASSERT_TRUE(again.start({"--dev"}, error)) << error;
    EXPECT_NE(again.devKey(), key);
}

// Catches: a database or log made earlier with mode 0644 left readable by
// other local users.
TEST(ServerGuard, ExistingDatabaseAndLogAreNarrowedToTheOwner)
{
    const std::string dir = freshDir();
    const std::string db = dir + "/old.db";
    const std::string log = dir + "/old.log";
    {
        asrv::CSqliteStore store(db);
        asrv::CRequestLog requestLog(log);
    }
    for (const std::string& file : {db, db + "-wal", db + "-shm", log}) {
        if (::access(file.c_str(), F_OK) == 0) {
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0) << file;
        }
    }
    {
        asrv::CSqliteStore store(db);
        asrv::CRequestLog requestLog(log);
        for (const std::string& file : {db, log}) {
            struct stat info
            {
            };
            ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
            EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
        }
    }
}

// Catches: limits read, compared and only then counted, so requests at once
// pass them together.
TEST(ServerStore, LimitsAreCheckedAndCountedInOneStep)
{
    asrv::CSqliteStore store(freshDir() + "/limits.db");
    asrv::SmsCode code;
    code.phone = "13800000000";
    code.sentAt = 100;
    code.expiresAt = 400;
    store.putSmsCode(code);
    std::atomic<int> counted{0};
    std::vector<std::thread> guesses;
    for (int i = 0; i < 16; ++i) {
        guesses.emplace_back([&] {
            if (store.addSmsAttempt(code.phone, 100, asrv::kSmsMaxAttempts, 200)) {
                ++counted;
            }
        });
    }
    for (std::thread& t : guesses) {
        t.join();
    }
    EXPECT_EQ(counted.load(), asrv::kSmsMaxAttempts);
    EXPECT_TRUE(store.useSmsCode(code.phone, 100, asrv::kSmsMaxAttempts)) << "the fifth try may be right";
    store.putSmsCode(code);
    EXPECT_FALSE(store.addSmsAttempt(code.phone, 100, asrv::kSmsMaxAttempts, 400)) << "expired";

    std::atomic<int> sent{0};
    std::vector<std::thread> sends;
    for (int i = 0; i < 16; ++i) {
        sends.emplace_back([&, i] {
            // Half for one phone, half for phones of their own; one device.
            const std::string phone = i % 2 ? "13900000000" : "1390000010" + std::to_string(i / 2);
            if (store.reserveSmsSend(phone, "dev-1", 1000, 60, 5, 3600) != 0) {
                ++sent;
            }
        });
    }
    for (std::thread& t : sends) {
        t.join();
    }
    EXPECT_EQ(sent.load(), 5) << "the device's cap";
    EXPECT_EQ(store.reserveSmsSend("13700000000", "dev-2", 1000, 60, 5, 3600) != 0, true);
    EXPECT_EQ(store.reserveSmsSend("13700000000", "dev-3", 1059, 60, 5, 3600), 0)
        << "the phone's resend time";
    const std::int64_t later = store.reserveSmsSend("13700000000", "dev-3", 1061, 60, 5, 3600);
    EXPECT_NE(later, 0);
    store.releaseSmsSend(later);
    EXPECT_NE(store.reserveSmsSend("13700000000", "dev-3", 1062, 60, 5, 3600), 0) << "a released send";
}

// Catches: expired rows and the WAL kept for ever.
TEST(ServerStore, PruneRemovesWhatExpiredAndCheckpointCutsTheWal)
{
    asrv::CSqliteStore store(freshDir() + "/upkeep.db");
    const asrv::Account account = store.accountForIdentity({"phone", "1"}, asrv::freshAccount(0, "n"), 1);
    const auto session = [&](const std::string& hash, std::int64_t expires) {
        asrv::Session s;
        s.tokenHash = hash;
        s.accountId = account.id;
        s.expiresAt = expires;
        store.addSession(s, 10);
    };
    session("old", 1000);
    session("live", 5000);
    session("revoked", 5000);
    store.revokeSession("revoked");
    asrv::Ticket ticket;
    ticket.id = 1;
    ticket.expiresAt = 1000;
    store.addTicket(ticket);
    ticket.id = 2;
    ticket.expiresAt = 5000;
    store.addTicket(ticket);
    asrv::SmsCode code;
    code.phone = "13800000000";
    code.expiresAt = 1000;
    store.putSmsCode(code);
    for (std::int64_t at : {100, 2500}) {
        store.addReport({"link", "torvane_win", "d", "act=home", at, "127.0.0.9"});
    }
    store.reserveSmsSend("13800000000", "dev", 500, 60, 10, 3600);

    EXPECT_EQ(store.prune(2000, 1000, 1000), 6);
    EXPECT_TRUE(store.liveSession("live", 2000));
    EXPECT_FALSE(store.ticket(1));
    EXPECT_TRUE(store.ticket(2));
    EXPECT_FALSE(store.smsCode(code.phone));
    EXPECT_EQ(store.reportCount("link"), 1);
    EXPECT_EQ(store.lastSmsSend("13800000000"), 0);

    for (int i = 0; i < 3000; ++i) {
        store.addReport({"event", "torvane_win", std::string(200, 'd'), "e", 3000, "127.0.0.9"});
    }
    const std::string wal = store.walPath();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(wal.c_str(), &info), 0);
    ASSERT_GT(info.st_size, 1024 * 1024);
    EXPECT_EQ(store.checkpoint(info.st_size), info.st_size) << "under the limit: left alone";
    EXPECT_EQ(store.checkpoint(1024), 0);
    EXPECT_EQ(store.reportCount("event"), 3000);
}

} // namespace
} // namespace servertest
