// Parts of the account server tested directly: seed file, store, log
// redaction, versions and query strings.

#include "ServerProcess.h"

#include "CRequestLog.h"
#include "CSeed.h"
#include "CSqliteStore.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace servertest {
namespace {

TEST(ServerSeed, TestSeedLoadsWithTheBaseUrlPutIn)
{
    asrv::Catalogue c;
    std::string error;
    ASSERT_TRUE(asrv::seed::parse(testSeed(), "https://h:1/", c, error)) << error;
    EXPECT_EQ(c.products.size(), 2u);
    EXPECT_EQ(c.updates[0].url, "https://h:1/files/torvane_win_install.exe");
    ASSERT_EQ(c.recommendations.size(), 3u);
    EXPECT_EQ(c.recommendations[2].position, 2);
    EXPECT_EQ(c.adClicks[0].bdVid, "bd-123");
}

// Each malformed seed must be refused, and the error must contain the fragment that names its
// fault. Besides bad JSON and wrong types, the cases cover a repeated id, a version that is not
// numbers and dots, non-http URLs and a hash that is not 64 lower-case characters.
TEST(ServerSeed, MalformedSeedsAreRefusedWithTheirFault)
{
    struct Case
    {
        const char* text;
        const char* fault;
    };
    const Case cases[] = {
        {"[", "not JSON"},
        {"[]", "must be a JSON object"},
        {R"({"products": {}})", "\"products\" must be an array"},
        {R"({"products": [{"id": "a", "name": "A"}, {"id": "a", "name": "B"}]})", "repeated id"},
        {R"({"products": [{"id": "a", "name": "A", "scan_login_method": "1"}]})", "must be an integer"},
        {R"({"updates": [{"soft_id": "a", "ver": "1.x", "url": "https://x/", "sha256": ""}]})",
         "numbers and dots"},
        {R"({"updates": [{"soft_id": "a", "ver": "1", "url": "ftp://x/", "sha256": ""}]})",
         "http or https URL"},
        {R"({"updates": [{"soft_id": "a", "ver": "1", "url": "https://x/", "sha256": "AB"}]})",
         "64 lower-case"},
        {R"({"recommendations": {"a": [{"id": 1, "name": "n", "soft_identity": "s", "exe_download": "javascript:x"}]}})",
         "http or https URL"},
        {R"({"links": [{"act": "home", "name": "*", "url": "file:///etc/passwd"}]})", "http or https URL"},
        {R"({"ad_clicks": [{"device_code": "d", "strategy": "s"}]})", "\"bd_vid\" must be a text"},
    };
    for (const Case& c : cases) {
        asrv::Catalogue catalogue;
        std::string error;
        EXPECT_FALSE(asrv::seed::parse(c.text, "https://h/", catalogue, error)) << c.text;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(ServerStore, MigratesOnceUsesWalAndRefusesANewerSchema)
{
    const std::string path = freshDir() + "/store.db";
    {
        // A new file is migrated to schemaVersion() straight away.
        asrv::CSqliteStore store(path);
        EXPECT_EQ(store.userVersion(), asrv::CSqliteStore::schemaVersion());
        // An unknown identity gets a new account. When the file is reopened, the same identity
        // returns that account with nickname "n", and the fresh account "x" is ignored.
        const asrv::Account a =
            store.accountForIdentity({"phone", "13800000000"}, asrv::freshAccount(0, "n"), 1);
        EXPECT_GT(a.id, 0);
    }
    {
        // Reopening keeps the data and applies nothing twice.
        asrv::CSqliteStore store(path);
        const asrv::Account again =
            store.accountForIdentity({"phone", "13800000000"}, asrv::freshAccount(0, "x"), 2);
        EXPECT_EQ(again.nickname, "n");
    }
    // Opens the file directly to check that the journal mode is WAL, then sets user_version one
    // above the schema version.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_exec(db,
                 ("PRAGMA user_version = " + std::to_string(asrv::CSqliteStore::schemaVersion() + 1)).c_str(),
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Opening a file whose schema is newer must throw CStoreError with "newer" in its text. If the
    // constructor returns, ADD_FAILURE records the failure.
    try {
        asrv::CSqliteStore newer(path);
        ADD_FAILURE() << "a newer schema was opened";
    } catch (const asrv::CStoreError& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

TEST(ServerStore, TicketAndCodeChangesApplyOnlyOnce)
{
    // Two requests racing for one ticket or one code must not both win.
    asrv::CSqliteStore store(freshDir() + "/race.db");
    asrv::Ticket t;
    t.id = 77;
    t.kind = "ewm";
    ASSERT_TRUE(store.addTicket(t));
    // A second add with the same id fails.
    EXPECT_FALSE(store.addTicket(t)) << "id taken";
    using S = asrv::TicketState;
    // A move succeeds only when the ticket is in the given from state. The repeated Confirmed to
    // Consumed move fails because the ticket is already Consumed, and the accountId of 5 set on
    // confirmation stays.
    EXPECT_TRUE(store.moveTicket(77, S::Pending, S::Confirmed, 5, "", ""));
    EXPECT_TRUE(store.moveTicket(77, S::Confirmed, S::Consumed, 0, "", ""));
    EXPECT_FALSE(store.moveTicket(77, S::Confirmed, S::Consumed, 0, "", ""));
    EXPECT_EQ(store.ticket(77)->accountId, 5);

    asrv::SmsCode code;
    code.phone = "13800000000";
    code.sentAt = 100;
    store.putSmsCode(code);
    // Using the code succeeds only with the stored sentAt of 100, and only once.
    EXPECT_FALSE(store.useSmsCode(code.phone, 99, 5)) << "an older code";
    EXPECT_TRUE(store.useSmsCode(code.phone, 100, 5));
    EXPECT_FALSE(store.useSmsCode(code.phone, 100, 5));
}

TEST(ServerLog, RedactionHidesSecretValuesOnly)
{
    struct Case
    {
        const char* query;
        const char* logged;
    };
    // Secret names are matched regardless of case and also when written with percent escapes.
    // Empty values, other parameters, empty segments and a name without a value are left exactly
    // as they were.
    const Case cases[] = {
        {"token=abc&ekey=123&phone=138&code=9&x=1", "token=***&ekey=***&phone=***&code=***&x=1"},
        {"token=&mac_code=W1&device_code=D2&os=1", "token=&mac_code=***&device_code=***&os=1"},
        {"device_id=W1&phone=138", "device_id=***&phone=***"},
        {"Token=t&dev_key=k", "Token=***&dev_key=***"},
        {"a=1&accessToken=t&temporary_id=5", "a=1&accessToken=***&temporary_id=5"},
        {"%74oken=abc", "%74oken=***"},
        {"password=p&&flag", "password=***&&flag"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asrv::CRequestLog::redactQuery(c.query), c.logged) << c.query;
    }
}

TEST(ServerUtil, VersionsCompareNumberByNumber)
{
    struct Case
    {
        const char* a;
        const char* b;
        int order;
        bool valid;
    };
    // The result is 1, 0 or -1. 1.10 beats 1.9 because 10 > 9 as a number. 1.0 equals 1.0.0, and
    // invalid text gives 0 with valid set to false.
    const Case cases[] = {
        {"1.10", "1.9", 1, true}, {"1.0", "1.0.0", 0, true}, {"2.0.0.0", "3.1.0.0", -1, true},
        {"1.a", "1", 0, false},   {"", "1", 0, false},       {"1..2", "1", 0, false},
    };
    for (const Case& c : cases) {
        bool valid = false;
        EXPECT_EQ(asrv::compareVersions(c.a, c.b, &valid), c.order) << c.a << " " << c.b;
        EXPECT_EQ(valid, c.valid) << c.a << " " << c.b;
    }
}

TEST(ServerUtil, QueryParametersKeepOrderAndDecode)
{
    // All seven entries are kept in order, duplicates included, and findParam returns the first
    // "a". A bad escape stays as written, and '+' becomes a space only when the second argument is
    // true.
    const asrv::ParamList p = asrv::parseParams("b=2&a=x%20y&a=dup&empty=&flag&plus=a+b&bad=%zz", false);
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[0], asrv::Param("b", "2"));
    EXPECT_EQ(p[1], asrv::Param("a", "x y"));
    EXPECT_EQ(*asrv::findParam(p, "a"), "x y");
    EXPECT_EQ(p[3], asrv::Param("empty", ""));
    EXPECT_EQ(p[4], asrv::Param("flag", ""));
    EXPECT_EQ(p[5], asrv::Param("plus", "a+b"));
    EXPECT_EQ(p[6], asrv::Param("bad", "%zz"));
    EXPECT_EQ(asrv::parseParams("plus=a+b", true)[0].second, "a b");
}

// Catches: the per-address rules (connections, new devices, report shares)
// keyed on the whole IPv6 address, which a client picks from its /64 at
// will; IPv4 clients on a socket that takes both lumped into one /64.
// (Loopback has only ::1 for IPv6, so no test can reach the server from
// two addresses of one /64: the key is tested here.)
TEST(ServerUtil, PeerKeyCountsAnIpv6ClientByIts64)
{
    struct Case
    {
        const char* address;
        const char* key;
    };
    // An IPv4 address, plain or mapped into IPv6, keys as itself. An IPv6 address keys as its
    // first 64 bits in compressed lower case plus /64, keeping any zone, so 2001:DB8:1:2:0:0:0:9
    // and 2001:db8:1:2::1 share a key.
    const Case cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"::ffff:203.0.113.7", "203.0.113.7"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:fffe", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2:0:0:0:9", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"fe80::1%eth0", "fe80::%eth0/64"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asrv::peerKey(c.address), c.key) << c.address;
    }
}

} // namespace
} // namespace servertest
