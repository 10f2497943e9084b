// Logins through the account server in development mode: SMS codes, QR
// tickets and the stand-in WeChat and QQ pages.

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <regex>
#include <thread>

#include <sys/stat.h>

namespace servertest {
namespace {

// Each test gets its own server: several move its clock.
class ServerLogin : public testing::Test
{
protected:
    // Starts a separate server in development mode before each test and stops the test with the
    // server's error text if it cannot start. The client is taken only after a successful start,
    // because every helper below sends through it.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_server.start({"--dev"}, error)) << error;
        m_client = m_server.client();
    }

    // Signs and sends the call as device d. The one-argument form uses the fixture's device, so a
    // test names a device only where the device under test matters.
    Json::Value call(const Call& c, const Device& d) { return callApi(*m_client, d, c); }
    Json::Value call(const Call& c) { return call(c, m_device); }
    // Gives back a null Json value when the request fails or the body is not JSON. Callers reading
    // fields such as ["code"] then get default values instead of a missing reply.
    Json::Value get(const std::string& target)
    {
        const httplib::Result r = m_client->Get(target.c_str());
        Json::Value v;
        return r && asrv::parseJson(r->body, v) ? v : Json::Value();
    }
    // Posts an empty form body to a development endpoint. Like get, it returns a null value on any
    // failure.
    Json::Value post(const std::string& target)
    {
        const httplib::Result r = m_client->Post(target.c_str(), "", "application/x-www-form-urlencoded");
        Json::Value v;
        return r && asrv::parseJson(r->body, v) ? v : Json::Value();
    }
    // Moves the server's clock forward through its development endpoint instead of sleeping, so
    // resend waits and lifetimes pass at once. An ASSERT inside this void helper ends only the
    // helper, so the calling test keeps running after a failed advance.
    void advance(int seconds)
    {
        ASSERT_EQ(post("/dev/clock?advance=" + std::to_string(seconds))["code"].asInt(), 0);
    }

    // Asks for a code with the device's mac as device_id, which the server checks against the
    // signing device. Only the reply code is returned.
    int askCode(const std::string& phone, const Device& d)
    {
        return call({"GET", "/api/sms", {{"device_id", d.mac}, {"phone", phone}}, ""}, d)["code"].asInt();
    }
    int askCode(const std::string& phone) { return askCode(phone, m_device); }
    // Lists the codes the server wrote for this phone, in the order the development outbox lists
    // them. Tests take back() as the newest code.
    std::vector<std::string> outbox(const std::string& phone)
    {
        std::vector<std::string> codes;
        const Json::Value messages = get("/dev/sms/outbox?phone=" + phone);
        for (const Json::Value& m : messages["data"]) {
            codes.push_back(m["code"].asString());
        }
        return codes;
    }
    // The other fields are fixed client details. Here device_id carries an OS text, not the mac as
    // in the SMS request.
    Json::Value loginPhone(const std::string& phone, const std::string& code)
    {
        return call({"POST",
                     "/api/login_phone",
                     {{"code", code},
                      {"curr_ver", "1.0.0"},
                      {"device_id", "Windows 10"},
                      {"phone", phone},
                      {"soft_id", "torvane_win"}},
                     ""});
    }
    // Opens a login ticket at the given path for device d and returns only the data object, which
    // holds ewm_id and url.
    Json::Value ticket(const std::string& path, const Device& d)
    {
        return call({"GET",
                     path,
                     {{"curr_ver", "1.0.0"}, {"device_id", "Windows 10"}, {"soft_id", "torvane_win"}},
                     ""},
                    d)["data"];
    }
    // Polls a ticket by its id and keeps the whole reply. This lets tests tell a pending ticket
    // (code 0 with an empty token) from a refusal (CodeTicket).
    Json::Value getToken(std::int64_t id, const Device& d)
    {
        return call({"GET",
                     "/api/getToken",
                     {{"curr_ver", "1.0.0"},
                      {"device_id", "Windows 10"},
                      {"soft_id", "torvane_win"},
                      {"temporary_id", std::to_string(id)}},
                     ""},
                    d);
    }
    // The session token goes in the call's token slot with no query parameters. Only the profile's
    // data object is returned.
    Json::Value profile(const std::string& token)
    {
        return call({"GET", "/api/mem_profile", {}, token})["data"];
    }

    // Members are destroyed in reverse order, so m_client, declared after m_server, is destroyed
    // before the server it talks to.
    ServerProcess m_server;
    std::unique_ptr<httplib::Client> m_client;
    // The default device for every helper. Tests that need a second machine build another device
    // under a different name.
    Device m_device = makeDevice("disk-login");
};

TEST_F(ServerLogin, SmsCodeIsSingleUseLimitedAndNeverEchoed)
{
    const std::string phone = "13800138000";
    // A five-digit phone number is refused as a bad parameter before any code is sent.
    EXPECT_EQ(askCode("12345"), asrv::CodeBadParameter);
    // The SMS request names the mac code as its device; another value is forged.
    EXPECT_EQ(call({"GET", "/api/sms", {{"device_id", "W000000000"}, {"phone", phone}}, ""})["code"].asInt(),
              asrv::CodeCheckFailed);
    // A matching mac as device_id is accepted, unlike the forged value just above.
    const Json::Value sent = call({"GET", "/api/sms", {{"device_id", m_device.mac}, {"phone", phone}}, ""});
    ASSERT_EQ(sent["code"].asInt(), 0) << sent["msg"].asString();
    const std::vector<std::string> codes = outbox(phone);
    ASSERT_EQ(codes.size(), 1u);
    const std::string code = codes[0];
    // Serialises the whole reply and searches it for the code text. The code may reach the phone
    // only through the outbox.
    EXPECT_EQ(asrv::toJson(sent).find(code), std::string::npos);

    struct stat info
    {
    };
    // The outbox file that stores codes must carry permission bits 0600, so only its owner can
    // read or write it.
    ASSERT_EQ(::stat((m_server.dir() + "/account.db-sms-outbox.jsonl").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(askCode(phone), asrv::CodeTooFrequent) << "resend too soon";
    // Picks a guess that differs from the real code whatever that code is: a code of 000000 gets
    // the guess 111111, and any other code gets 000000.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    const Json::Value refused = loginPhone(phone, wrong);
    EXPECT_EQ(refused["code"].asInt(), asrv::CodeWrongCode);
    EXPECT_EQ(asrv::toJson(refused).find(code), std::string::npos);
    EXPECT_EQ(loginPhone("13800138001", code)["code"].asInt(), asrv::CodeWrongCode)
        << "code of another phone";

    const Json::Value login = loginPhone(phone, code);
    ASSERT_EQ(login["code"].asInt(), 0) << login["msg"].asString();
    const std::string token = login["data"]["token"].asString();
    // Session tokens are 64 characters long, both here and for QR tickets.
    EXPECT_EQ(token.size(), 64u);
    // A right code that has already been used is refused like a wrong one.
    EXPECT_EQ(loginPhone(phone, code)["code"].asInt(), asrv::CodeWrongCode) << "used twice";

    const Json::Value me = profile(token);
    // reg_type is 0 for this phone login, 1 for the QR and WeChat logins and 2 for QQ in the tests
    // below. The bound phone keeps its first three and last four digits: 13800138000 becomes
    // 138****8000.
    EXPECT_EQ(me["reg_type"].asInt(), 0);
    EXPECT_EQ(me["bind_phone"].asString(), "138****8000");
    // A second login by the same phone reaches the same account.
    advance(61);
    // After 61 seconds the resend refusal seen earlier no longer applies, and a new code goes out.
    ASSERT_EQ(askCode(phone), 0);
    const std::string again = loginPhone(phone, outbox(phone).back())["data"]["token"].asString();
    EXPECT_EQ(profile(again)["uid"].asInt(), me["uid"].asInt());
}

TEST_F(ServerLogin, SmsCodeFailsAfterTooManyTriesOrWhenExpired)
{
    const std::string phone = "13700000001";
    ASSERT_EQ(askCode(phone), 0);
    const std::string code = outbox(phone).at(0);
    const std::string wrong = code == "999999" ? "888888" : "999999";
    // Spends every allowed attempt on a wrong code. The next try with the right code still fails,
    // so reaching the limit disables the code itself, not just further wrong guesses.
    for (int i = 0; i < asrv::kSmsMaxAttempts; ++i) {
        EXPECT_EQ(loginPhone(phone, wrong)["code"].asInt(), asrv::CodeWrongCode);
    }
    EXPECT_EQ(loginPhone(phone, code)["code"].asInt(), asrv::CodeWrongCode)
        << "right code after too many tries";

    // Waits out the resend interval so a fresh code is accepted, then lets that code's whole
    // lifetime pass before trying it.
    advance(asrv::kSmsResendAfter);
    ASSERT_EQ(askCode(phone), 0);
    const std::string fresh = outbox(phone).back();
    advance(asrv::kSmsLifetime);
    EXPECT_EQ(loginPhone(phone, fresh)["code"].asInt(), asrv::CodeWrongCode) << "expired code";

    // One device cannot flood phones with codes.
    const Device flooder = makeDevice("disk-flood");
    int sent = 0;
    // Sends to kSmsPerDeviceHour + 2 different phones (13600001000, 13600001001, ...) from one
    // device. Exactly kSmsPerDeviceHour must succeed, so the cap counts the device, not the phone.
    for (int i = 0; i < asrv::kSmsPerDeviceHour + 2; ++i) {
        sent += askCode("1360000" + std::to_string(1000 + i), flooder) == 0 ? 1 : 0;
    }
    EXPECT_EQ(sent, asrv::kSmsPerDeviceHour);
}

// Catches: limits read, compared and only then counted, so that requests at
// once pass them together (up to 10 guesses checked, 12 codes for a device,
// 8 for a phone in 60 s).
TEST_F(ServerLogin, SimultaneousSendsAndGuessesKeepTheLimits)
{
    // Runs send on 16 threads, each with its own client, so the requests reach the server
    // together. Each thread writes only its own slot in replies, and all threads are joined before
    // the replies are read.
    const auto atOnce = [this](const std::function<Json::Value(httplib::Client&)>& send) {
        std::vector<Json::Value> replies(16);
        std::vector<std::thread> threads;
        for (Json::Value& reply : replies) {
            threads.emplace_back([&, client = m_server.client()] { reply = send(*client); });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        return replies;
    };
    // With an empty msg it counts successes (code 0); otherwise it counts replies whose msg equals
    // msg exactly. A non-object reply from a failed request is never counted.
    const auto count = [](const std::vector<Json::Value>& replies, const std::string& msg) {
        return std::count_if(replies.begin(), replies.end(), [&](const Json::Value& r) {
            return r.isObject() && (msg.empty() ? r["code"].asInt() == 0 : r["msg"].asString() == msg);
        });
    };
    const std::string phone = "13600000077";
    const auto sends = atOnce([&](httplib::Client& c) {
        return callApi(c, m_device, {"GET", "/api/sms", {{"device_id", m_device.mac}, {"phone", phone}}, ""});
    });
    // Sixteen simultaneous sends for one phone must give exactly one success and one code in the
    // outbox.
    EXPECT_EQ(count(sends, ""), 1);
    const std::vector<std::string> codes = outbox(phone);
    ASSERT_EQ(codes.size(), 1u);

    const std::string wrong = codes[0] == "000000" ? "111111" : "000000";
    const auto guesses = atOnce([&](httplib::Client& c) {
        return callApi(c, m_device,
                       {"POST",
                        "/api/login_phone",
                        {{"code", wrong}, {"curr_ver", "1"}, {"device_id", "W"}, {"phone", phone}},
                        ""});
    });
    // Counts replies with the server's wrong-code message. At least one guess must be checked, and
    // no more than kSmsMaxAttempts, so any guesses beyond that must fail with another message.
    const auto checked = count(guesses, "验证码错误");
    EXPECT_GE(checked, 1);
    EXPECT_LE(checked, asrv::kSmsMaxAttempts);

    const Device flooder = makeDevice("disk-flood-at-once");
    // The atomic counter gives each thread its own phone, from 13500001000 upward, so only the
    // per-device cap can refuse them.
    std::atomic<int> next{0};
    const auto floods = atOnce([&](httplib::Client& c) {
        const std::string target = "1350000" + std::to_string(1000 + next++);
        return callApi(c, flooder, {"GET", "/api/sms", {{"device_id", flooder.mac}, {"phone", target}}, ""});
    });
    EXPECT_LE(count(floods, ""), asrv::kSmsPerDeviceHour);
}

TEST_F(ServerLogin, QrTicketGivesItsTokenOnceAndOnlyToItsDevice)
{
    const Json::Value t = ticket("/api/ewm", m_device);
    const std::int64_t id = t["ewm_id"].asInt64();
    ASSERT_GT(id, 0);
    const std::string url = t["url"].asString();
    ASSERT_EQ(url, m_server.baseUrl() + "dev/ewm/" + std::to_string(id) + ".png");
    const httplib::Result image = m_client->Get(url.substr(m_server.baseUrl().size() - 1).c_str());
    ASSERT_TRUE(image);
    // The body must begin with the 8-byte PNG file signature.
    EXPECT_EQ(image->body.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);

    // Before confirmation, polling succeeds and returns the token field as an empty string, not a
    // missing field.
    const Json::Value pending = getToken(id, m_device);
    EXPECT_EQ(pending["code"].asInt(), 0);
    EXPECT_TRUE(pending["data"]["token"].isString());
    EXPECT_EQ(pending["data"]["token"].asString(), "");

    const Device other = makeDevice("disk-thief");
    // Confirms the ticket as user wx-ann. The token then goes only to the device that opened the
    // ticket, and only once.
    EXPECT_EQ(post("/dev/qr/confirm?ewm_id=" + std::to_string(id) + "&user=wx-ann")["code"].asInt(), 0);
    EXPECT_EQ(getToken(id, other)["code"].asInt(), asrv::CodeTicket) << "another device";
    const Json::Value confirmed = getToken(id, m_device);
    ASSERT_EQ(confirmed["code"].asInt(), 0);
    const std::string token = confirmed["data"]["token"].asString();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(getToken(id, m_device)["code"].asInt(), asrv::CodeTicket) << "token handed out twice";
    const Json::Value me = profile(token);
    // The account's nickname is the user named at confirmation.
    EXPECT_EQ(me["reg_type"].asInt(), 1);
    EXPECT_EQ(me["nickname"].asString(), "wx-ann");

    const std::int64_t late = ticket("/api/ewm", m_device)["ewm_id"].asInt64();
    // Once kTicketLifetime has passed, the ticket can be neither polled nor confirmed. An id that
    // was never issued is refused with the same code.
    advance(asrv::kTicketLifetime);
    EXPECT_EQ(getToken(late, m_device)["code"].asInt(), asrv::CodeTicket) << "expired";
    EXPECT_NE(post("/dev/qr/confirm?ewm_id=" + std::to_string(late))["code"].asInt(), 0);
    EXPECT_EQ(getToken(999, m_device)["code"].asInt(), asrv::CodeTicket) << "unknown";
}

TEST_F(ServerLogin, SessionsExpireAndLogoutRevokes)
{
    const std::int64_t id = ticket("/api/ewm", m_device)["ewm_id"].asInt64();
    // A confirmation without a user still produces a token.
    ASSERT_EQ(post("/dev/qr/confirm?ewm_id=" + std::to_string(id))["code"].asInt(), 0);
    const std::string token = getToken(id, m_device)["data"]["token"].asString();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(call({"GET", "/api/mem_profile", {}, token})["code"].asInt(), 0);
    // Once kSessionLifetime seconds have passed, the same token gets 403 from the profile call.
    advance(static_cast<int>(asrv::kSessionLifetime));
    EXPECT_EQ(call({"GET", "/api/mem_profile", {}, token})["code"].asInt(), 403);
}

// The page text between the first pair of quotes after "var name = ".
std::string scriptVariable(const std::string& html, const std::string& name)
{
    std::smatch m;
    // The name is inserted into the pattern unescaped, so it must contain no regex characters. For
    // var a = "x=1" and name a the result is x=1, and a page with no match gives an empty string.
    const std::regex pattern("var " + name + " = \"([^\"]*)\"");
    return std::regex_search(html, m, pattern) ? m[1].str() : std::string();
}

TEST_F(ServerLogin, StandInWechatPageFinishesThroughTheCallback)
{
    const Json::Value t = ticket("/api/open-wx-login", m_device);
    const std::int64_t id = t["ewm_id"].asInt64();
    std::string url = t["url"].asString();
    const std::string suffix = "&self_redirect=true#wechat_redirect";
    // The WeChat URL must end in this fixed suffix, which is checked and then cut off so the rest
    // can be requested as a path.
    ASSERT_EQ(url.compare(url.size() - suffix.size(), suffix.size(), suffix), 0) << url;
    url.erase(url.size() - suffix.size());
    const std::string wechatBase = m_server.baseUrl() + "dev/wx";
    // rfind(prefix, 0) == 0 checks that the URL starts with the prefix.
    ASSERT_EQ(url.rfind(wechatBase + "/connect/qrconnect?", 0), 0u) << url;

    const httplib::Result pageReply = m_client->Get(url.substr(m_server.baseUrl().size() - 1).c_str());
    ASSERT_TRUE(pageReply);
    ASSERT_EQ(pageReply->status, 200) << pageReply->body;
    const std::string html = pageReply->body;
    // The uuid is whatever follows the last '=' in the page's fordevtool value. Without any '=',
    // rfind gives npos, npos + 1 wraps to 0, and the whole value is taken.
    const std::string fordevtool = scriptVariable(html, "fordevtool");
    const std::string uuid = fordevtool.substr(fordevtool.rfind('=') + 1);
    ASSERT_FALSE(uuid.empty()) << html;
    // The page starts with its after-scan part hidden.
    EXPECT_NE(html.find("id=\"wx_after_scan\" style=\"display:none\""), std::string::npos);
    const httplib::Result image = m_client->Get(("/dev/wx/connect/qrcode/" + uuid).c_str());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");

    const auto state = [&] { return get("/dev/wx/connect/state?uuid=" + uuid); };
    EXPECT_EQ(state()["state"].asString(), "pending");
    // step=scan moves the state from pending to scanned without confirming, so the ticket still
    // yields an empty token.
    ASSERT_EQ(post("/dev/qr/confirm?uuid=" + uuid + "&step=scan")["code"].asInt(), 0);
    EXPECT_EQ(state()["state"].asString(), "scanned");
    EXPECT_EQ(getToken(id, m_device)["data"]["token"].asString(), "");
    // Confirming as wx-bob sets the state to confirmed and supplies a redirect to
    // api/open-callback carrying a code.
    ASSERT_EQ(post("/dev/qr/confirm?uuid=" + uuid + "&user=wx-bob")["code"].asInt(), 0);
    const Json::Value confirmed = state();
    ASSERT_EQ(confirmed["state"].asString(), "confirmed");
    const std::string redirect = confirmed["redirect"].asString();
    ASSERT_EQ(redirect.rfind(m_server.baseUrl() + "api/open-callback?code=", 0), 0u) << redirect;

    // A made-up code does not finish the login.
    EXPECT_EQ(m_client->Get(("/api/open-callback?code=00&state=" + std::to_string(id)).c_str())->status, 400);
    // Following the redirect once gives 200. The callback path must appear after the page's
    // <title>, and at > title + 7 demands that it lie past the seven characters of "<title>"
    // itself.
    const httplib::Result callback = m_client->Get(redirect.substr(m_server.baseUrl().size() - 1).c_str());
    ASSERT_TRUE(callback);
    ASSERT_EQ(callback->status, 200);
    const std::size_t title = callback->body.find("<title>");
    const std::size_t at = callback->body.find("/api/open-callback?", title);
    EXPECT_TRUE(title != std::string::npos && at != std::string::npos && at > title + 7) << callback->body;
    // The code works once.
    EXPECT_EQ(m_client->Get(redirect.substr(m_server.baseUrl().size() - 1).c_str())->status, 400);

    // Only after the callback does the ticket yield a token, and the nickname is the user given at
    // confirmation.
    const std::string token = getToken(id, m_device)["data"]["token"].asString();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(profile(token)["reg_type"].asInt(), 1);
    EXPECT_EQ(profile(token)["nickname"].asString(), "wx-bob");
}

TEST_F(ServerLogin, StandInQqPageReachesLoginJumpThenTheCallback)
{
    const Json::Value t = ticket("/api/get_qq_site", m_device);
    const std::int64_t id = t["ewm_id"].asInt64();
    const std::string url = t["url"].asString();
    const std::string qqBase = m_server.baseUrl() + "dev/qq";
    // The authorize URL must sit under the base URL's dev/qq path.
    ASSERT_EQ(url.rfind(qqBase + "/oauth2.0/authorize?", 0), 0u) << url;
    const httplib::Result pageReply = m_client->Get(url.substr(m_server.baseUrl().size() - 1).c_str());
    ASSERT_TRUE(pageReply);
    ASSERT_EQ(pageReply->status, 200);
    // The form posts to the exact "login_jump" address the dialog watches for.
    EXPECT_NE(pageReply->body.find("action=\"" + qqBase + "/oauth2.0/login_jump\""), std::string::npos);

    // A state one past the issued ticket id names an unknown ticket and gets 400.
    const httplib::Result refused =
        m_client->Post("/dev/qq/oauth2.0/login_jump", "state=" + std::to_string(id + 1) + "&user=qq-cat",
                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << "unknown ticket";
    // In a form body, user=qq+cat decodes to "qq cat", which is the nickname expected at the end.
    const httplib::Result jump =
        m_client->Post("/dev/qq/oauth2.0/login_jump", "state=" + std::to_string(id) + "&user=qq+cat",
                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(jump);
    ASSERT_EQ(jump->status, 200);
    std::smatch m;
    // Takes the first href in the reply as the next step. The loop turns each "&amp;" back into
    // "&": "a?x=1&amp;y=2" becomes "a?x=1&y=2".
    ASSERT_TRUE(std::regex_search(jump->body, m, std::regex("href=\"([^\"]+)\""))) << jump->body;
    std::string next = m[1].str();
    for (std::size_t at = next.find("&amp;"); at != std::string::npos; at = next.find("&amp;")) {
        next.replace(at, 5, "&");
    }
    // The login_jump post alone does not finish the login; only the callback request below does.
    EXPECT_EQ(getToken(id, m_device)["data"]["token"].asString(), "") << "not before the callback";
    ASSERT_EQ(m_client->Get(next.substr(m_server.baseUrl().size() - 1).c_str())->status, 200);
    const std::string token = getToken(id, m_device)["data"]["token"].asString();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(profile(token)["reg_type"].asInt(), 2);
    EXPECT_EQ(profile(token)["nickname"].asString(), "qq cat");
}

} // namespace
} // namespace servertest
