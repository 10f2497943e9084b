// The account server's API seen from a client: request checks, reply
// contracts, the 403 rule, updates, recommendations, link redirects, start-up
// and the request log.

#include "ServerProcess.h"

#include "AccountProtocol.h"
#include "CRequestLog.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <set>
#include <thread>
#include <tuple>

namespace servertest {
namespace {

using asrv::ParamList;

// One development server for the read-mostly tests of this file.
class ServerApi : public testing::Test
{
protected:
    // Starts one development-mode server that every ServerApi test shares. A failed start is
    // stored in s_started and s_error instead of being asserted here, so each test's SetUp reports
    // the reason.
    static void SetUpTestSuite()
    {
        s_server = new ServerProcess;
        std::string error;
        s_started = s_server->start({"--dev"}, error);
        s_error = error;
    }
    // Runs once after the last ServerApi test. It stops and frees the shared server and resets the
    // pointer to null.
    static void TearDownTestSuite()
    {
        s_server->stop();
        delete s_server;
        s_server = nullptr;
    }
    // Each test gets a fresh client to the shared server. A failed suite start stops the test here
    // with the stored error text.
    void SetUp() override
    {
        ASSERT_TRUE(s_started) << s_error;
        m_client = s_server->client();
    }

    // Sends a Call through callApi as this fixture's device m_device. Tests pass a status pointer
    // only when they check the HTTP status, as the 404 checks below do.
    Json::Value call(const Call& c, int* status = nullptr) { return callApi(*m_client, m_device, c, status); }
    std::string loginDevice(const Device& device) { return servertest::loginDevice(*m_client, device); }

    // Set by SetUpTestSuite and read by SetUp and by tests that need the server's base URL.
    // Static, because one server outlives all tests of the suite.
    static ServerProcess* s_server;
    static bool s_started;
    static std::string s_error;
    std::unique_ptr<httplib::Client> m_client;
    // The device these tests speak as. Other tests build devices from other disk names, so their
    // sessions and accounts stay apart from this one.
    Device m_device = makeDevice("disk-api");
};

// Out-of-class definitions for the static members. They hold no server until SetUpTestSuite runs.
ServerProcess* ServerApi::s_server = nullptr;
bool ServerApi::s_started = false;
std::string ServerApi::s_error;

// Each case starts from one valid request to /api/ocpcRecord and changes one thing. The token
// names no session, and the valid case must still answer code 0, so this path does not check the
// session. Every other case must give HTTP 200 with CodeCheckFailed and never a 403.
TEST_F(ServerApi, FixedParameterChecksRefuseWithANonSessionCode)
{
    // Catches a request check that lets forged traffic through, or one that
    // answers 403 and so logs an honest client out.
    const Device other = makeDevice("disk-other");
    // A named change applied to the request's parameters and headers after the valid form is
    // built.
    struct Case
    {
        const char* name;
        std::function<void(ParamList&, httplib::Headers&)> change;
    };
    // Replaces the value of every entry with this key. If the key is absent the list stays
    // unchanged, so a mistyped key would quietly send the valid request.
    const auto setParam = [](ParamList& p, const std::string& key, const std::string& value) {
        for (auto& entry : p) {
            if (entry.first == key) {
                entry.second = value;
            }
        }
    };
    // Erase-remove over the whole list, so every entry with this key goes, duplicates included.
    const auto dropParam = [](ParamList& p, const std::string& key) {
        p.erase(std::remove_if(p.begin(), p.end(), [&](const asrv::Param& e) { return e.first == key; }),
                p.end());
    };
    // httplib::Headers is a multimap, so the old value is erased first; emplace alone would add a
    // second value. An empty value leaves the header removed, which is how the missing-token case
    // is made.
    const auto setHeader = [](httplib::Headers& h, const std::string& key, const std::string& value) {
        h.erase(key);
        if (!value.empty()) {
            h.emplace(key, value);
        }
    };
    // Except for the valid case, each case makes a request that must be refused. The valid case
    // sits first in the table.
    const Case cases[] = {
        {"valid", [](ParamList&, httplib::Headers&) {}},
        {"mac code missing", [&](ParamList& p, httplib::Headers&) { dropParam(p, "mac_code"); }},
        {"mac code check digits",
         [&](ParamList& p, httplib::Headers&) {
             // Flips the last character between '0' and '1', so the result always differs from the
             // original and keeps its length. For example, a code ending "…7" or "…1" ends in
             // "…0", and one ending "…0" ends in "…1".
             std::string mac = m_device.mac;
             mac.back() = mac.back() == '0' ? '1' : '0';
             setParam(p, "mac_code", mac);
         }},
        {"os parameter", [&](ParamList& p, httplib::Headers&) { setParam(p, "os", "2"); }},
        {"os header", [&](ParamList&, httplib::Headers& h) { setHeader(h, "os", "mac"); }},
        {"api version", [&](ParamList& p, httplib::Headers&) { setParam(p, "api_version", "1"); }},
        {"ekey", [&](ParamList& p, httplib::Headers&) { setParam(p, "ekey", "3071KKKKPPPP1024"); }},
        {"ekey missing", [&](ParamList& p, httplib::Headers&) { dropParam(p, "ekey"); }},
        {"access token of another device",
         [&](ParamList&, httplib::Headers& h) { setHeader(h, "accessToken", other.accessToken); }},
        {"access token missing", [&](ParamList&, httplib::Headers& h) { setHeader(h, "accessToken", ""); }},
        {"unknown product",
         [&](ParamList& p, httplib::Headers& h) {
             // Both parameter and header get the same unknown id. The refusal then comes from the
             // unknown product, not from the two disagreeing, which the next case covers.
             setParam(p, "source_soft_id", "nope");
             setHeader(h, "soft", "nope");
         }},
        {"soft header differs", [&](ParamList&, httplib::Headers& h) { setHeader(h, "soft", "other_app"); }},
        {"device code", [&](ParamList& p, httplib::Headers&) { setParam(p, "device_code", "a b"); }},
        {"token parameter missing", [&](ParamList& p, httplib::Headers&) { dropParam(p, "token"); }},
    };
    // The request is rebuilt for every case, so no case's change leaks into the next.
    for (const Case& c : cases) {
        // soft_id comes first, followed by the fixed parameters that fixedParams builds for
        // m_device.
        ParamList params = {{"soft_id", "torvane_win"}};
        const ParamList tail = fixedParams(m_device, "not-a-session");
        params.insert(params.end(), tail.begin(), tail.end());
        httplib::Headers headers = fixedHeaders(m_device);
        c.change(params, headers);
        // Sent with the raw client instead of call(), so the changed parameters and headers reach
        // the server exactly as the case left them.
        const httplib::Result r = m_client->Get(("/api/ocpcRecord?" + queryOf(params)).c_str(), headers);
        ASSERT_TRUE(r) << c.name;
        // Refusals still come with HTTP 200; the verdict is the envelope's code.
        EXPECT_EQ(r->status, 200) << c.name;
        Json::Value envelope;
        ASSERT_TRUE(asrv::parseJson(r->body, envelope)) << c.name;
        const int code = envelope["code"].asInt();
        // The case name picks the one request expected to pass.
        if (std::string(c.name) == "valid") {
            EXPECT_EQ(code, 0) << envelope["msg"].asString();
        } else {
            EXPECT_EQ(code, asrv::CodeCheckFailed) << c.name;
        }
    }
}

// The six parameters are built by hand per case. A case's key matches at most one of them, and its
// value replaces that entry's value.
TEST_F(ServerApi, DeviceLoginChecksItsOwnSixParameters)
{
    // The device login carries no fixed parameters and no headers; it must
    // still be refused with a foreign product id, another os or a bad code.
    struct Case
    {
        const char* name;
        std::string key;
        std::string value; // empty key: unchanged
        int code;
    };
    const Case cases[] = {
        {"valid", "", "", 0},
        {"unknown product", "soft_id", "nope", asrv::CodeCheckFailed},
        {"os", "os", "2", asrv::CodeCheckFailed},
        {"device code", "mac_code", "<script>", asrv::CodeCheckFailed},
        {"empty device code", "mac_code", "", asrv::CodeCheckFailed},
    };
    // Rebuilt each time, so each case changes only the one parameter it names. The
    // empty-device-code case shows that an empty value with a key still changes the request.
    for (const Case& c : cases) {
        ParamList own = {
            {"curr_ver", "1.0.0"}, {"device_id", "Windows 10"}, {"mac_code", m_device.deviceCode},
            {"os", "1"},           {"soft_id", "torvane_win"},  {"source", ""}};
        for (auto& p : own) {
            if (p.first == c.key) {
                p.second = c.value;
            }
        }
        // POST to /api/login_device with the session token left empty. The case's expected code is
        // checked against the reply.
        const Json::Value reply = call({"POST", "/api/login_device", own, "", false});
        EXPECT_EQ(reply["code"].asInt(), c.code) << c.name << ": " << reply["msg"].asString();
        if (c.code == 0) {
            // A successful device login hands out a token of 64 characters.
            EXPECT_EQ(reply["data"]["token"].asString().size(), 64u);
        }
    }
    // The same device gets the same account again.
    const Device d = makeDevice("disk-same");
    // Two logins of one device give two different tokens. Both tokens read the same uid from
    // /api/mem_profile, so each login is a new session on one account.
    const std::string first = loginDevice(d);
    const std::string second = loginDevice(d);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    const Json::Value a = callApi(*m_client, d, {"GET", "/api/mem_profile", {}, first});
    const Json::Value b = callApi(*m_client, d, {"GET", "/api/mem_profile", {}, second});
    EXPECT_EQ(a["data"]["uid"].asInt(), b["data"]["uid"].asInt());
}

// The JSON kinds the clients' readers expect a reply field to have.
enum class Type { Text, Int, Bool, Array };

// Checks the JSON kind only, never the value. Int accepts a value only when it is an int and not a
// bool, so true cannot pass for 1.
bool hasType(const Json::Value& v, Type t)
{
    switch (t) {
    case Type::Text:
        return v.isString();
    case Type::Int:
        return v.isInt() && !v.isBool();
    case Type::Bool:
        return v.isBool();
    case Type::Array:
        return v.isArray();
    }
    // Reached only for a Type outside the four enumerators.
    return false;
}

// Every listed path must answer the envelope {code, msg, data} with code 0 and each named field of
// data in its kind. The product list and unknown paths are then checked separately.
TEST_F(ServerApi, EveryPathAnswersTheFieldsItsCallersRead)
{
    // Catches a renamed field or a number sent as text, which the clients'
    // readers turn into 0 or an empty text without an error.
    const std::string token = loginDevice(m_device);
    ASSERT_FALSE(token.empty());
    struct Field
    {
        const char* name;
        Type type;
    };
    struct Case
    {
        Call call;
        std::vector<Field> fields;
    };
    // The three parameters that the QR and other login-ticket paths take, shared by three cases.
    const ParamList ticket = {{"curr_ver", "1.0.0"}, {"device_id", "Windows 10"}, {"soft_id", "torvane_win"}};
    // An empty field list checks only the envelope. These cases are the two report paths, whose
    // data is not read.
    const std::vector<Case> cases = {
        {{"GET", "/api/mem_profile", {}, token},
         {{"uid", Type::Int},
          {"nickname", Type::Text},
          {"avatar", Type::Text},
          {"username", Type::Text},
          {"bind_phone", Type::Text},
          {"bind_email", Type::Text},
          {"reg_type", Type::Int}}},
        {{"GET", "/api/product/info/torvane_win/", {{"site", "1"}, {"soft_id", "torvane_win"}}, ""},
         {{"scan_login_method", Type::Int}}},
        {{"GET", "/api/ewm", ticket, ""}, {{"ewm_id", Type::Int}, {"url", Type::Text}}},
        {{"GET", "/api/open-wx-login", ticket, ""}, {{"ewm_id", Type::Int}, {"url", Type::Text}}},
        {{"GET", "/api/get_qq_site", ticket, ""}, {{"ewm_id", Type::Int}, {"url", Type::Text}}},
        {{"GET", "/api/config/update", {{"curr_ver", "1.0.0"}, {"soft_id", "torvane_win"}}, ""},
         {{"ver", Type::Text},
          {"url", Type::Text},
          {"updateDetails", Type::Text},
          {"force_upgrade", Type::Bool},
          {"sha256", Type::Text}}},
        {{"GET", "/api/product/recommend", {{"site", "1"}, {"soft_id", "torvane_win"}}, ""},
         {{"products", Type::Array}}},
        {{"GET", "/api/ocpcRecord", {{"soft_id", "torvane_win"}}, ""},
         {{"strategy", Type::Text},
          {"bd_vid", Type::Text},
          {"qhclickid", Type::Text},
          {"is_match", Type::Bool}}},
        {{"POST", "/api/report/online", {{"curr_ver", "1.0.0"}, {"soft_id", "torvane_win"}}, ""}, {}},
        {{"GET", "/api/report/event", {{"event_id", "7"}, {"soft_id", "torvane_win"}}, ""}, {}},
    };
    // A missing field reads as null in jsoncpp and fails hasType, so a renamed field is caught as
    // well as a wrong kind.
    for (const Case& c : cases) {
        const Json::Value reply = call(c.call);
        ASSERT_TRUE(reply.isObject()) << c.call.path;
        EXPECT_TRUE(reply["code"].isInt() && reply["msg"].isString() && reply.isMember("data"))
            << c.call.path;
        EXPECT_EQ(reply["code"].asInt(), 0) << c.call.path << ": " << reply["msg"].asString();
        for (const Field& f : c.fields) {
            EXPECT_TRUE(hasType(reply["data"][f.name], f.type)) << c.call.path << " " << f.name;
        }
    }
    // cases[6] is the recommend call, so reordering the table breaks this line.
    const Json::Value products = call(cases[6].call)["data"]["products"];
    // The seed holds three recommendations for this product. Each entry's eight fields are checked
    // for their kind.
    ASSERT_EQ(products.size(), 3u);
    for (const Json::Value& p : products) {
        for (const Field& f :
             {Field{"id", Type::Int}, Field{"name", Type::Text}, Field{"soft_identity", Type::Text},
              Field{"url", Type::Text}, Field{"exe_download", Type::Text}, Field{"hint", Type::Text},
              Field{"status", Type::Int}, Field{"down_mode", Type::Int}}) {
            EXPECT_TRUE(hasType(p[f.name], f.type)) << f.name;
        }
    }
    // Unknown paths are 404, also below known ones.
    for (const char* path : {"/api/nothing", "/api/product/info/a/b/", "/api"}) {
        int status = 0;
        // The reply body is ignored; only the HTTP status is checked.
        call({"GET", path, {}, ""}, &status);
        EXPECT_EQ(status, 404) << path;
    }
}

// Session paths must answer 403 to an empty, unknown or revoked token and not to a live one. Open
// paths must never answer 403 whatever token they carry.
TEST_F(ServerApi, Only403WhereASessionIsNeeded)
{
    // Catches a 403 from a path that ignores the token: it would log every
    // logged-out client out again, and an honest one after each failure.
    const std::string live = loginDevice(m_device);
    // A second session of the same device, logged out at once. It becomes the revoked token while
    // live stays usable.
    const std::string revoked = loginDevice(m_device);
    ASSERT_EQ(call({"POST", "/api/logout", {}, revoked})["code"].asInt(), 0);
    // The three tokens a session path must refuse: empty, never issued and logged out.
    const std::vector<std::string> badTokens = {"", "unknown-token", revoked};
    const std::vector<Call> sessionPaths = {
        {"GET", "/api/mem_profile", {}, ""},
        {"POST", "/api/logout", {}, ""},
        {"POST", "/api/bind-email", {{"email", "a@example.com"}}, ""},
        {"POST", "/api/set-pwd", {{"password", "long enough"}}, ""},
        {"POST", "/api/bind-phone", {{"code", "1"}, {"phone", "13800000001"}}, ""},
    };
    // Each Call is taken by value, so setting its token does not change the table.
    for (Call c : sessionPaths) {
        for (const std::string& token : badTokens) {
            c.token = token;
            EXPECT_EQ(call(c)["code"].asInt(), 403) << c.path << " with '" << token << "'";
        }
        c.token = live;
        // Logout is skipped with the live token, since it would end that session. The later paths
        // in the list would then answer 403.
        if (c.path != "/api/logout") {
            // Only "not 403" is required here; other failures, such as a wrong SMS code, are
            // allowed.
            EXPECT_NE(call(c)["code"].asInt(), 403) << c.path;
        }
    }
    const std::vector<Call> openPaths = {
        {"GET", "/api/product/info/torvane_win/", {{"site", "1"}, {"soft_id", "torvane_win"}}, ""},
        {"GET", "/api/config/update", {{"curr_ver", "9.0"}, {"soft_id", "torvane_win"}}, ""},
        {"GET", "/api/product/recommend", {{"site", "1"}, {"soft_id", "torvane_win"}}, ""},
        {"GET", "/api/getToken", {{"temporary_id", "12"}}, ""},
        {"GET", "/api/sms", {{"device_id", "x"}, {"phone", "1"}}, ""},
        {"POST", "/api/login_phone", {{"code", "1"}, {"phone", "13800000001"}}, ""},
        {"GET", "/api/ocpcRecord", {{"soft_id", "torvane_win"}}, ""},
        {"POST", "/api/popularize/baidu", {{"bdVid", "x"}, {"eventType", "3"}, {"strategy", ""}}, ""},
        {"POST", "/api/report/online", {{"curr_ver", "1"}, {"soft_id", "torvane_win"}}, ""},
    };
    // Every open path is tried with each bad token, and the reply must still be a JSON object.
    for (Call c : openPaths) {
        for (const std::string& token : badTokens) {
            c.token = token;
            const Json::Value reply = call(c);
            ASSERT_TRUE(reply.isObject()) << c.path;
            EXPECT_NE(reply["code"].asInt(), 403) << c.path << " with '" << token << "'";
        }
    }
}

// The server offers version 2.0.0 of this product, as checked below. Versions compare part by part
// as numbers: "1.10" gives 1 < 2 and gets the offer, and "2.0" matches "2.0.0" and gets
// CodeNoUpdate.
TEST_F(ServerApi, UpdateCheckOffersOnlyANewerVersion)
{
    // "No update" must be a failure code: a manual check then says "up to date".
    struct Case
    {
        const char* soft;
        const char* current;
        int code;
    };
    // An unknown product gets CodeNoUpdate, not an error. An empty or non-numeric version gets
    // CodeBadParameter.
    const Case cases[] = {
        {"torvane_win", "1.9.9", 0},
        {"torvane_win", "1.10", 0},
        {"torvane_win", "2.0.0", asrv::CodeNoUpdate},
        {"torvane_win", "2.0", asrv::CodeNoUpdate},
        {"torvane_win", "2.0.1", asrv::CodeNoUpdate},
        {"torvane_win", "10.0", asrv::CodeNoUpdate},
        {"lumio_pdf", "2.0.0.0", 0},
        {"unknown_app", "1.0", asrv::CodeNoUpdate},
        {"torvane_win", "", asrv::CodeBadParameter},
        {"torvane_win", "1.x", asrv::CodeBadParameter},
    };
    for (const Case& c : cases) {
        const Json::Value reply =
            call({"GET", "/api/config/update", {{"curr_ver", c.current}, {"soft_id", c.soft}}, ""});
        EXPECT_EQ(reply["code"].asInt(), c.code) << c.soft << " " << c.current;
        if (c.code == 0) {
            // Every offer carries a sha256 of 64 characters.
            EXPECT_EQ(reply["data"]["sha256"].asString().size(), 64u);
        }
    }
    // Asks with version 1.0 to read the offer's fields.
    const Json::Value offer =
        call({"GET", "/api/config/update", {{"curr_ver", "1.0"}, {"soft_id", "torvane_win"}}, ""});
    EXPECT_EQ(offer["data"]["ver"].asString(), "2.0.0");
    // The download URL is built on the running server's base URL, not on a fixed host.
    EXPECT_EQ(offer["data"]["url"].asString(), s_server->baseUrl() + "files/torvane_win_install.exe");
    EXPECT_EQ(offer["data"]["updateDetails"].asString(), "修复问题");
    EXPECT_TRUE(offer["data"]["force_upgrade"].asBool());
}

// The ids must come back as 30, 10, 20. That is the seed's order, not sorted by id.
TEST_F(ServerApi, RecommendationsKeepTheSeedOrder)
{
    const Json::Value products = call({"GET",
                                       "/api/product/recommend",
                                       {{"site", "1"}, {"soft_id", "torvane_win"}},
                                       ""})["data"]["products"];
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[0]["id"].asInt(), 30);
    EXPECT_EQ(products[1]["id"].asInt(), 10);
    EXPECT_EQ(products[2]["id"].asInt(), 20);
    EXPECT_EQ(products[1]["down_mode"].asInt(), 1);
    // Product 10 is the second entry; its download mode and page link are checked.
    EXPECT_EQ(products[1]["url"].asString(), "https://example.com/lumio");
    // A product without recommendations gets an empty list, not a failure.
    const Json::Value none =
        call({"GET", "/api/product/recommend", {{"site", "1"}, {"soft_id", "other_app"}}, ""});
    EXPECT_EQ(none["code"].asInt(), 0);
    EXPECT_EQ(none["data"]["products"].size(), 0u);
}

// /t.php picks a redirect by the pair of act and name and ignores other parameters. A missing act,
// an unknown act, or a pair with no link gives 404 with no Location header.
TEST_F(ServerApi, LinkRedirectsByActAndName)
{
    struct Case
    {
        const char* query;
        int status;
        const char* location;
    };
    const Case cases[] = {
        {"act=home&name=torvane_win&source=s&device_code=D&version=1&user_id=0", 302,
         "https://example.com/home"},
        {"act=home&name=lumio_pdf&type=&version=&user_id=5", 302, "https://example.com/lumio-home"},
        {"act=chatwithus&name=torvane_win", 302, "https://example.com/chat?x=1"},
        {"act=chatwithus&name=lumio_pdf", 404, ""},
        {"act=nothing&name=torvane_win", 404, ""},
        {"name=torvane_win", 404, ""},
    };
    for (const Case& c : cases) {
        // Sent without the fixed headers and parameters, as a plain browser request would be.
        const httplib::Result r = m_client->Get((std::string("/t.php?") + c.query).c_str());
        ASSERT_TRUE(r) << c.query;
        EXPECT_EQ(r->status, c.status) << c.query;
        // httplib's get_header_value returns an empty text for an absent header, which the 404
        // cases expect.
        EXPECT_EQ(r->get_header_value("Location"), c.location) << c.query;
    }
}

// Only the device code the seeded click names gets is_match with that click's ids. A conversion
// report is accepted only from that device with that click's bd id.
TEST_F(ServerApi, AdAttributionMatchesOnlyTheClickedDevice)
{
    // Copies m_device and changes only the device code, so every other fixed value stays valid.
    Device clicked = m_device;
    clicked.deviceCode = "CLICKDEVICE0001";
    const Json::Value match =
        callApi(*m_client, clicked, {"GET", "/api/ocpcRecord", {{"soft_id", "torvane_win"}}, ""});
    EXPECT_TRUE(match["data"]["is_match"].asBool());
    EXPECT_EQ(match["data"]["bd_vid"].asString(), "bd-123");
    EXPECT_EQ(match["data"]["strategy"].asString(), "s7");
    EXPECT_EQ(match["data"]["qhclickid"].asString(), "qh-9");
    EXPECT_FALSE(
        call({"GET", "/api/ocpcRecord", {{"soft_id", "torvane_win"}}, ""})["data"]["is_match"].asBool());

    // Sends the conversion report as device d and returns only the envelope code.
    const auto report = [&](const Device& d, const std::string& bdVid) {
        return callApi(*m_client, d,
                       {"POST",
                        "/api/popularize/baidu",
                        {{"bdVid", bdVid}, {"eventType", "3"}, {"strategy", "s7"}},
                        ""})["code"]
            .asInt();
    };
    EXPECT_EQ(report(clicked, "bd-123"), 0);
    // Right device with another bd id is refused.
    EXPECT_NE(report(clicked, "bd-999"), 0);
    // Right bd id from a device that did not click is refused.
    EXPECT_NE(report(m_device, "bd-123"), 0);
}

// /dev/last-request echoes the previous request to this server. The echo must keep the wire order
// and names and show secrets masked as the request log masks them.
TEST_F(ServerApi, LastRequestEchoKeepsTheWireFormWithSecretsRedacted)
{
    // Hand-built query with an encoded space in the first value and kid last, so decoding and
    // order can both be checked.
    const std::string query =
        "event_id=a%20b&soft_id=torvane_win&" + queryOf(fixedParams(m_device, "tok-1")) + "&kid=k1";
    const std::string target = "/api/report/event?" + query;
    httplib::Headers headers = fixedHeaders(m_device);
    // Only the request's arrival matters; its reply is not read.
    ASSERT_TRUE(m_client->Get(target.c_str(), headers));
    const httplib::Result r = m_client->Get("/dev/last-request");
    ASSERT_TRUE(r);
    Json::Value envelope;
    ASSERT_TRUE(asrv::parseJson(r->body, envelope));
    const Json::Value& echo = envelope["data"];
    EXPECT_EQ(echo["method"].asString(), "GET");
    EXPECT_EQ(echo["path"].asString(), "/api/report/event");
    // The order, names and other values as sent; secrets as the request log shows them.
    EXPECT_EQ(echo["query"].asString(), asrv::CRequestLog::redactQuery(query));
    // The token sits between other parameters, so its masked form shows with an '&' on both sides.
    EXPECT_NE(echo["query"].asString().find("&token=***&"), std::string::npos);
    // params hold decoded values: "a%20b" arrives as "a b".
    EXPECT_EQ(echo["params"][0][1].asString(), "a b");
    // The last parameter sent is still last in the echo.
    EXPECT_EQ(echo["params"][echo["params"].size() - 1][0].asString(), "kid");
    bool sawAccessToken = false;
    for (const Json::Value& h : echo["headers"]) {
        sawAccessToken = sawAccessToken || (h[0].asString() == "accessToken" && h[1].asString() == "***");
    }
    EXPECT_TRUE(sawAccessToken);
    // None of the request's secrets may appear anywhere in the echo's body.
    for (const std::string& secret :
         {std::string("tok-1"), m_device.accessToken, m_device.ekey, m_device.mac, m_device.deviceCode}) {
        EXPECT_EQ(r->body.find(secret), std::string::npos) << secret;
    }
}

// Fault: a redacted value without its digest, a digest over another value
// (decoded where the raw one was shown, or another pair's), a digest under
// another key or a plain hash anyone can check a guess against, a raw secret
// left in the echo.
TEST_F(ServerApi, LastRequestEchoDigestsEachRedactedValueWithTheDevelopmentKey)
{
    // The token has '+', '/' and bytes above 127, so its percent-encoded form differs from the raw
    // one. A digest taken over the wrong form then fails.
    const std::string token = "tok+1/\xc3\xa9";
    // Two leading parameters, then the fixed ones, then kid. Indices 2, 5, 7 and 9 therefore
    // depend on the order fixedParams returns.
    const ParamList params = [&] {
        ParamList p = {{"event_id", "a b"}, {"soft_id", "torvane_win"}};
        const ParamList tail = fixedParams(m_device, token);
        p.insert(p.end(), tail.begin(), tail.end());
        p.push_back({"kid", "k1"});
        return p;
    }();
    // A form body whose phone and code values are still percent-encoded; note is not a secret.
    const std::string body = "phone=138%2000&code=12%2B3&note=n";
    const std::string target = "/api/report/online?" + queryOf(params);
    ASSERT_TRUE(
        m_client->Post(target.c_str(), fixedHeaders(m_device), body, "application/x-www-form-urlencoded"));
    const httplib::Result r = m_client->Get("/dev/last-request");
    ASSERT_TRUE(r);
    Json::Value envelope;
    ASSERT_TRUE(asrv::parseJson(r->body, envelope));
    const Json::Value& echo = envelope["data"];

    // The development key that every digest in the echo must use.
    const std::string key = s_server->devKey();
    ASSERT_FALSE(key.empty());
    using Entry = std::tuple<std::string, unsigned, std::string, std::string>;
    const auto mac = [&](const std::string& value) { return asrv::hmacSha256Hex(key, value); };
    std::set<Entry> expected;
    for (unsigned i : {2u, 5u, 7u, 9u}) { // mac_code, device_code, token, ekey
        // The query digest is over the percent-encoded value as sent. The params digest is over
        // the decoded value at the same index.
        expected.insert({"query", i, params[i].first, mac(asrv::percentEncode(params[i].second))});
        expected.insert({"params", i, params[i].first, mac(params[i].second)});
    }
    // This client sends the development key on every request; it is a secret header too.
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>("accessToken", m_device.accessToken), {"X-Dev-Key", key}}) {
        // Header positions are not fixed, so each one is found by name and its index taken from
        // the echo.
        unsigned at = 0;
        while (at < echo["headers"].size() && echo["headers"][at][0].asString() != name) {
            ++at;
        }
        ASSERT_LT(at, echo["headers"].size()) << name;
        EXPECT_EQ(echo["headers"][at][1].asString(), "***");
        // Header digests are over the raw header value.
        expected.insert({"headers", at, name, mac(value)});
    }
    // Body digests are over the raw form text: "138%2000", not "138 00".
    expected.insert({"body", 0, "phone", mac("138%2000")});
    expected.insert({"body", 1, "code", mac("12%2B3")});

    std::set<Entry> actual;
    for (const Json::Value& e : echo["redacted"]) {
        actual.insert(
            {e["where"].asString(), e["index"].asUInt(), e["name"].asString(), e["hmac"].asString()});
    }
    // Compares sets, so the order of records does not matter.
    EXPECT_EQ(actual, expected);
    // A set drops duplicates, so the count catches a value redacted twice.
    EXPECT_EQ(echo["redacted"].size(), expected.size());
    // Secret body values are masked in place; note is kept.
    EXPECT_EQ(echo["body"].asString(), "phone=***&code=***&note=n");
    for (unsigned i : {2u, 5u, 7u, 9u}) {
        EXPECT_EQ(echo["params"][i][1].asString(), "***") << params[i].first;
    }
    // Raw, encoded and decoded forms of each secret must be absent. So must the key itself and a
    // plain SHA-256 of the access token.
    for (const std::string& secret :
         {token, asrv::percentEncode(token), m_device.accessToken, m_device.ekey, m_device.mac,
          m_device.deviceCode, std::string("138%2000"), std::string("138 00"), std::string("12%2B3"),
          std::string("12+3"), key, asrv::sha256Hex(m_device.accessToken)}) {
        EXPECT_EQ(r->body.find(secret), std::string::npos) << secret;
    }
}

// Starts a server with TLS, a chosen port and no development mode. The base URL must be https on
// that port, and a client without the private CA must get no answer.
TEST(ServerStart, ReadinessLineNamesTheChosenPortOverVerifiedTls)
{
    // Directory holding the private CA and the server's certificate and key. It is empty when the
    // script that makes them fails.
    const std::string ca = devCaDir();
    ASSERT_FALSE(ca.empty()) << "make-dev-ca.sh failed";
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--tls-cert", ca + "/server.pem", "--tls-key", ca + "/server.key"}, error))
        << error;
    // No --port was passed, so the port is the one the server chose and reported.
    EXPECT_EQ(server.baseUrl(), "https://127.0.0.1:" + std::to_string(server.port()) + "/");
    const Device device = makeDevice("disk-tls");
    const auto client = server.client();
    const Json::Value reply =
        callApi(*client, device,
                {"GET", "/api/product/info/torvane_win/", {{"site", "1"}, {"soft_id", "torvane_win"}}, ""});
    EXPECT_EQ(reply["code"].asInt(), 0);
    EXPECT_EQ(reply["data"]["scan_login_method"].asInt(), 1);
    // Without development mode there are no /dev/ paths, SMS or QR logins.
    int status = 0;
    // A 404 still carries a JSON object, so clients can read it like any reply.
    EXPECT_TRUE(callApi(*client, device, {"GET", "/dev/last-request", {}, "", false}, &status).isObject());
    EXPECT_EQ(status, 404);
    // SMS sending answers CodeNotConfigured outside development mode.
    EXPECT_EQ(callApi(*client, device,
                      {"GET", "/api/sms", {{"device_id", device.mac}, {"phone", "13800000000"}}, ""})["code"]
                  .asInt(),
              asrv::CodeNotConfigured);
    // QR login also answers CodeNotConfigured outside development mode.
    EXPECT_EQ(callApi(*client, device, {"GET", "/api/ewm", {}, ""})["code"].asInt(), asrv::CodeNotConfigured);
    // A client that does not trust the private CA gets no answer.
    httplib::Client untrusting("https://127.0.0.1:" + std::to_string(server.port()));
    // /dev/null gives the client no trusted roots, so the handshake fails and Get returns an empty
    // result.
    untrusting.enable_server_certificate_verification(true);
    untrusting.set_ca_cert_path("/dev/null");
    EXPECT_FALSE(untrusting.Get("/api/ewm"));
    // A clean stop makes the process exit with 0.
    EXPECT_EQ(server.stop(), 0);
}

// Catches: device logins, which need no credential, adding an account, a
// device and a session for every made-up device code from one address
// without end; a known device refused with them.
TEST(ServerDevices, NewDevicesPerAddressAreCappedKnownOnesPass)
{
    // Each source address may register at most two new devices per window.
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--dev", "--new-devices", "2"}, error)) << error;
    struct Step
    {
        const char* name;
        const char* source;
        const char* disk;
        int advance; // seconds the server's clock moves on first
        int status;
        int code;
    };
    const Step steps[] = {
        {"a new device", "127.0.0.1", "cap-a", 0, 200, asrv::CodeOk},
        {"a second one", "127.0.0.1", "cap-b", 0, 200, asrv::CodeOk},
        {"a third one, over the cap", "127.0.0.1", "cap-c", 0, 429, asrv::CodeTooManyDevices},
        {"a known device", "127.0.0.1", "cap-a", 0, 200, asrv::CodeOk},
        {"a new device from another address", "127.0.0.2", "cap-d", 0, 200, asrv::CodeOk},
        {"the third one, an hour later", "127.0.0.1", "cap-c", static_cast<int>(asrv::kNewDeviceWindow), 200,
         asrv::CodeOk},
    };
    for (const Step& s : steps) {
        if (s.advance > 0) {
            // /dev/clock moves the server's clock forward, so the window ends without waiting.
            ASSERT_EQ(server.client()
                          ->Post("/dev/clock?advance=" + std::to_string(s.advance), "",
                                 "application/x-www-form-urlencoded")
                          ->status,
                      200);
        }
        // A new connection per step from s.source, the address the cap counts by.
        RawConnection connection(server.port(), s.source);
        ASSERT_TRUE(connection.connected());
        // Written by hand with no fixed headers. Connection: close lets rest() read the whole
        // answer up to the server's close.
        connection.send("POST /api/login_device?curr_ver=1.0.0&device_id=Windows%2010&mac_code=" +
                        makeDevice(s.disk).deviceCode +
                        "&os=1&soft_id=torvane_win&source=store HTTP/1.1\r\nHost: h\r\nContent-Length: "
                        "0\r\nConnection: close\r\n\r\n");
        const std::string answer = connection.rest();
        // "HTTP/1.1 " is 9 characters, so atoi starts at the status: "HTTP/1.1 429 …" gives 429.
        EXPECT_EQ(std::atoi(answer.c_str() + 9), s.status) << s.name;
        Json::Value reply;
        // The JSON body starts after the blank line that ends the headers.
        ASSERT_TRUE(asrv::parseJson(answer.substr(answer.find("\r\n\r\n") + 4), reply)) << s.name;
        EXPECT_EQ(reply["code"].asInt(), s.code) << s.name;
        // A token comes back exactly when the code is CodeOk.
        EXPECT_EQ(reply["data"]["token"].asString().empty(), s.code != asrv::CodeOk) << s.name;
    }
}

// Catches: every login of a known device code, which needs no credential,
// adding a session that lives 30 days (28 MB a minute from one device code
// and 8 clients); logins at once passing the cap together; a cap that ends
// the newest session, or the session of another account on that device.
TEST(ServerDevices, LoginsOfOneDeviceCodeKeepOnlyItsNewestSessions)
{
    // With three sessions allowed per device code: 3 logins, then 8 at once, then one more. The
    // first three must be gone, and the last one and another account's session on that device must
    // live.
    ServerProcess server;
    std::string error;
    // Room for the logins at once beside a connection still closing.
    ASSERT_TRUE(server.start({"--dev", "--device-sessions", "3", "--peer-connections", "16"}, error))
        << error;
    const auto client = server.client();
    const Device device = makeDevice("disk-sessions");
    const auto code = [&](const std::string& token) {
        return callApi(*client, device, {"GET", "/api/mem_profile", {}, token})["code"].asInt();
    };
    // A WeChat account's session on the same device code.
    const ParamList own = {{"curr_ver", "1.0.0"}, {"device_id", "Windows 10"}, {"soft_id", "torvane_win"}};
    // The development QR flow: get an ewm_id, confirm it through /dev/qr/confirm, then fetch the
    // token with that id as temporary_id.
    const std::string id =
        callApi(*client, device, {"GET", "/api/ewm", own, ""})["data"]["ewm_id"].asString();
    ASSERT_EQ(client->Post(("/dev/qr/confirm?ewm_id=" + id).c_str(), "", "application/x-www-form-urlencoded")
                  ->status,
              200);
    ParamList ask = own;
    ask.emplace_back("temporary_id", id);
    const std::string wechat =
        callApi(*client, device, {"GET", "/api/getToken", ask, ""})["data"]["token"].asString();
    ASSERT_FALSE(wechat.empty());

    std::vector<std::string> oldest;
    for (int i = 0; i < 3; ++i) {
        oldest.push_back(loginDevice(*client, device));
    }
    std::vector<std::thread> atOnce;
    for (int i = 0; i < 8; ++i) {
        // Each thread uses its own client from server.client().
        atOnce.emplace_back(
            [&server, &device] { EXPECT_FALSE(loginDevice(*server.client(), device).empty()); });
    }
    for (std::thread& t : atOnce) {
        t.join();
    }
    // Made after every other login, so it is the newest and must survive the cap.
    const std::string newest = loginDevice(*client, device);
    for (const std::string& token : oldest) {
        EXPECT_EQ(code(token), asrv::CodeSessionInvalid) << "pushed out";
    }
    EXPECT_EQ(code(newest), asrv::CodeOk);
    EXPECT_EQ(code(wechat), asrv::CodeOk) << "another account's session";
    // The server is stopped before its database is read.
    EXPECT_EQ(server.stop(), 0);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((server.dir() + "/account.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sessions", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    // Of the 12 device logins only 3 sessions remain, plus the other account's one.
    EXPECT_EQ(sqlite3_column_int(count, 0), 3 + 1) << "the device account's 3 and the WeChat one";
    sqlite3_finalize(count);
    sqlite3_close(db);
}

TEST(ServerStart, RefusesUnsafeOrBrokenSettings)
{
    const std::string ca = devCaDir();
    ASSERT_FALSE(ca.empty());
    const std::string dir = freshDir();
    // Both fields of the seed's one product have the wrong kind; the expected message names
    // "name".
    std::ofstream(dir + "/bad-seed.json") << R"({"products": [{"id": "x", "name": 5}]})";
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Exit code 2 marks options refused before starting, and 1 marks failures opening files. For
    // example, 70000 is above the largest port 65535, and 10000001 is one above the rows limit.
    const std::vector<Case> cases = {
        {{"--listen", "0.0.0.0", "--port", "0"}, 2, "plain HTTP is served only on loopback"},
        {{"--listen", "192.0.2.1", "--port", "0"}, 2, "plain HTTP is served only on loopback"},
        {{"--listen", "0.0.0.0", "--tls-cert", ca + "/server.pem", "--tls-key", ca + "/server.key", "--dev"},
         2,
         "development mode runs only on loopback"},
        {{"--tls-cert", ca + "/server.pem"}, 2, "go together"},
        {{"--port", "70000"}, 2, "--port"},
        {{"--peer-connections", "0"}, 2, "--peer-connections needs a number"},
        {{"--log-max-mib", "x"}, 2, "--log-max-mib needs a number"},
        {{"--threads", "1000"}, 2, "--threads needs a number"},
        {{"--report-rows", "10000001"}, 2, "--report-rows needs a number from 1 to 10000000"},
        {{"--new-devices", "0"}, 2, "--new-devices needs a number"},
        {{"--device-sessions", "0"}, 2, "--device-sessions needs a number"},
        {{"--bogus"}, 2, "unknown option"},
        {{"--port", "0", "--db", dir + "/a.db", "--seed", dir + "/bad-seed.json"},
         1,
         "\"name\" must be a text"},
        {{"--port", "0", "--db", dir + "/b.db", "--tls-cert", dir + "/none.pem", "--tls-key",
          dir + "/none.key"},
         1,
         "cannot use the TLS certificate"},
        {{"--port", "0", "--db", dir + "/missing/c.db"}, 1, "cannot open the database"},
    };
    // Runs the server to its exit and collects stderr. Each case's expected text must appear in
    // it.
    for (const Case& c : cases) {
        std::string stderrText;
        EXPECT_EQ(runToEnd(c.args, stderrText), c.exitCode) << c.args[0] << " " << stderrText;
        EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
    }
}

TEST(ServerStart, LogHasOneLinePerRequestWithoutSecrets)
{
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({"--dev"}, error)) << error;
    const auto client = server.client();
    const Device device = makeDevice("disk-log");
    const std::string phone = "13912345678";
    // Sends an SMS code to phone, which the development outbox keeps.
    ASSERT_EQ(callApi(*client, device,
                      {"GET", "/api/sms", {{"device_id", device.mac}, {"phone", phone}}, ""})["code"]
                  .asInt(),
              0);
    const httplib::Result outbox = client->Get("/dev/sms/outbox");
    ASSERT_TRUE(outbox);
    Json::Value messages;
    ASSERT_TRUE(asrv::parseJson(outbox->body, messages));
    // The first message's code, six characters long, is used to log in by phone.
    const std::string code = messages["data"][0]["code"].asString();
    ASSERT_EQ(code.size(), 6u);
    const Json::Value login =
        callApi(*client, device,
                {"POST",
                 "/api/login_phone",
                 {{"code", code}, {"curr_ver", "1"}, {"device_id", "Windows 10"}, {"phone", phone}},
                 ""});
    const std::string token = login["data"]["token"].asString();
    ASSERT_FALSE(token.empty()) << login["msg"].asString();
    // A session call whose request line, with its fixed parameters, must reach the log masked.
    callApi(*client, device, {"GET", "/api/mem_profile", {}, token});
    EXPECT_EQ(server.stop(), 0);

    // Read after stop, so every line, including the stop message, has been written.
    const std::string log = server.logText();
    for (const std::string& secret : {token, code, phone, device.ekey, device.accessToken}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // The device code must be absent from the log too, since it stands masked as mac_code.
    EXPECT_EQ(log.find(device.deviceCode), std::string::npos);
    // The session call's line keeps the parameter order, with mac_code first and masked.
    EXPECT_NE(log.find("/api/mem_profile?mac_code=***&os=1&"), std::string::npos) << log;
    EXPECT_NE(log.find("token=***"), std::string::npos);
    EXPECT_NE(log.find("phone=***"), std::string::npos);
    EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos);
    // Three API calls and the outbox read, one line each.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4 + 3);
}

} // namespace
} // namespace servertest
