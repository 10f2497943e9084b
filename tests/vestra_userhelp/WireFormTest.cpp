// The account web API client on the wire: every request operation of QUser
// against the account server, read back through its development echo of the
// last request.

#include "AccountTestBase.h"

#include "AccountProtocol.h"
#include "QUser.h"
#include "Registry.h"

#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using usertest::AccountTest;
using usertest::ReplyCatcher;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const char* const kReply = SLOT(onReply(bool, const QValue&, const QString&));

// The raw query split into (name, still-encoded value) in the order sent.
Pairs rawPairs(const QValue& record)
{
    Pairs pairs;
    const QString query = jsonx::asQString(record["query"]);
    if (query.isEmpty()) {
        return pairs;
    }
    for (const QString& item : query.split(QLatin1Char('&'))) {
        pairs.emplace_back(item.section(QLatin1Char('='), 0, 0).toStdString(),
                           item.section(QLatin1Char('='), 1).toStdString());
    }
    return pairs;
}

QString header(const QValue& record, const char* name)
{
    for (const QValue& pair : record["headers"]) {
        if (jsonx::asQString(pair[0]).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return jsonx::asQString(pair[1]);
        }
    }
    return QString();
}

bool hasHeader(const QValue& record, const char* name)
{
    for (const QValue& pair : record["headers"]) {
        if (jsonx::asQString(pair[0]).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

std::string enc(const QString& value)
{
    return QUrl::toPercentEncoding(value).toStdString();
}

// Before any QUser of this process: the earliest time an access token can name.
const std::int64_t kProcessStart =
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();

std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isSecret(const std::string& name)
{
    static const std::set<std::string> secrets = {"token",    "code", "phone",       "accessToken", "ekey",
                                                  "password", "pwd",  "device_code", "mac_code",    "device_id"};
    return secrets.count(name) > 0;
}

// The digest the echo gives beside the redacted value at `index` of `where`
// ("query", "headers", ...); "" when it gives none.
std::string digestAt(const QValue& record, const char* where, std::size_t index)
{
    for (const QValue& entry : record["redacted"]) {
        if (jsonx::asQString(entry["where"]) == QLatin1String(where) &&
            static_cast<std::size_t>(entry["index"].asInt()) == index) {
            return jsonx::asQString(entry["hmac"]).toStdString();
        }
    }
    return std::string();
}

// Index of the header in the echo, or its size when absent.
std::size_t headerIndex(const QValue& record, const char* name)
{
    std::size_t i = 0;
    for (const QValue& pair : record["headers"]) {
        if (jsonx::asQString(pair[0]).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            break;
        }
        ++i;
    }
    return i;
}

// The server checked the ekey it cannot show: a refusal of it is answered with 1001.
void expectFixedValuesVerified(const QValue& record)
{
    EXPECT_NE(jsonx::asQString(record["reply_code"]).toStdString(), "1001")
        << jsonx::asQString(record["path"]).toStdString();
    EXPECT_FALSE(jsonx::asQString(record["reply_code"]).isEmpty()) << "the echo names the reply";
}

class WireForm : public AccountTest
{
protected:
    // Sends through `send` and returns the server's record of that request.
    // Without a receiver there is no reply to wait for: the server's record
    // is awaited instead, by its path.
    QValue sent(const std::function<void(ReplyCatcher*)>& send, const char* pathWithoutReceiver = nullptr)
    {
        ReplyCatcher catcher;
        send(&catcher);
        if (!pathWithoutReceiver) {
            EXPECT_TRUE(waitFor([&] { return catcher.count > 0; })) << "no reply";
            return server().lastRequest();
        }
        QValue record;
        EXPECT_TRUE(waitFor([&] {
            record = server().lastRequest();
            return jsonx::asQString(record["path"]) == QLatin1String(pathWithoutReceiver) &&
                   !jsonx::asQString(record["reply_code"]).isEmpty();
        }));
        return record;
    }

    // The server's echo shows secret values as its request log does, "***",
    // with a digest keyed by this run's development key beside each: the
    // query pairs as sent, each redacted value replaced by "#" + its digest.
    static Pairs sentPairs(const QValue& record)
    {
        Pairs pairs = rawPairs(record);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (pairs[i].second == "***") {
                pairs[i].second = "#" + digestAt(record, "query", i);
            }
        }
        return pairs;
    }
    // The expected pairs as sentPairs() shows them.
    static Pairs digested(Pairs pairs)
    {
        for (auto& p : pairs) {
            if (isSecret(p.first) && !p.second.empty()) {
                p.second = "#" + server().digest(p.second);
            }
        }
        return pairs;
    }

    // The access token is the protocol's token of the user's mac code and
    // the time the client made it, which lies between the start of this
    // process and now.
    static void expectAccessToken(const QValue& record)
    {
        const std::size_t at = headerIndex(record, "accessToken");
        ASSERT_LT(at, record["headers"].size()) << "no accessToken header";
        EXPECT_EQ(jsonx::asQString(record["headers"][static_cast<int>(at)][1]).toStdString(), "***");
        const std::string sent = digestAt(record, "headers", at);
        ASSERT_FALSE(sent.empty()) << "no digest of the access token";
        const std::string mac = QUser::Instance()->getMacCode().toStdString();
        bool found = false;
        for (std::int64_t t = now(); t >= kProcessStart - 1 && !found; --t) {
            found = server().digest(proto::createAccessToken(t, mac)) == sent;
        }
        EXPECT_TRUE(found) << "the access token is not the one of mac code " << mac;
    }

    // The fixed parameters as the server must receive them, after the caller's.
    Pairs fixedTail(const QString& token = QString())
    {
        const QUser& user = *QUser::Instance();
        return {
            {"mac_code", user.getMacCode().toStdString()},
            {"os", "1"},
            {"source", enc(user.getSource())},
            {"device_code", enc(user.getDeviceCode())},
            {"source_soft_id", "torvane_win"},
            {"token", enc(token)},
            {"api_version", "2"},
        };
    }

    // Checks the query (caller's parameters, the fixed ones, the request tag,
    // then `after`) and the four headers.
    void expectFixedForm(const QValue& record, Pairs own, const Pairs& after = {}, const QString& token = {})
    {
        Pairs expected = std::move(own);
        for (const auto& p : fixedTail(token)) {
            expected.push_back(p);
        }
        Pairs actual = sentPairs(record);
        ASSERT_GE(actual.size(), expected.size() + 1) << jsonx::asQString(record["query"]).toStdString();
        // A tag drawn at random cannot be predicted: it must be there, redacted
        // with its digest, and the server must have accepted it.
        EXPECT_EQ(actual[expected.size()].first, "ekey");
        const std::string& tag = actual[expected.size()].second;
        EXPECT_TRUE(tag.size() == 1 + 64 && tag[0] == '#') << "the ekey without its digest: " << tag;
        actual.erase(actual.begin() + static_cast<long>(expected.size()));
        for (const auto& p : after) {
            expected.push_back(p);
        }
        EXPECT_EQ(actual, digested(expected)) << jsonx::asQString(record["query"]).toStdString();
        EXPECT_EQ(header(record, "os").toStdString(), "win");
        EXPECT_EQ(header(record, "version").toStdString(), "3.1.0");
        EXPECT_EQ(header(record, "soft").toStdString(), "torvane_win");
        expectAccessToken(record);
        expectFixedValuesVerified(record);
        EXPECT_EQ(record["body"].asString(), "");
    }
};

struct EndpointCase
{
    const char* name;
    std::function<void(QUser&, ReplyCatcher*)> send;
    const char* method;
    const char* path;
    std::function<Pairs(const QUser&)> own;
    bool receiver;
};

// Fault: a request on the wrong path or method, its own parameters out of key
// order or from the wrong source (mac code and device type as "device_id"),
// the caller's "site"/"soft_id" kept, a body on a POST, a missing fixed value.
TEST_F(WireForm, EveryEndpoint)
{
    using P = Pairs;
    const std::map<QString, QString> installParams = {{"zeta", "z"}, {"alpha", "a b&c"}};
    const EndpointCase cases[] = {
        {"mem_profile", [](QUser& u, ReplyCatcher* r) { u.httpGetUserInfo(r, kReply); }, "GET",
         "/api/mem_profile", [](const QUser&) { return P{}; }, true},
        {"product_info", [](QUser& u, ReplyCatcher* r) { u.httpGetProductInfo(r, kReply); }, "GET",
         "/api/product/info/torvane_win/",
         [](const QUser&) {
             return P{{"site", "1"}, {"soft_id", "torvane_win"}};
         },
         true},
        {"ewm", [](QUser& u, ReplyCatcher* r) { u.httpGetWechatQrcode(r, kReply); }, "GET", "/api/ewm",
         [](const QUser& u) {
             return P{
                 {"curr_ver", "3.1.0"}, {"device_id", enc(u.getDeviceType())}, {"soft_id", "torvane_win"}};
         },
         true},
        {"open_wx", [](QUser& u, ReplyCatcher* r) { u.httpGetWechatUrl(r, kReply); }, "GET",
         "/api/open-wx-login",
         [](const QUser& u) {
             return P{{"curr_ver", "3.1.0"},
                      {"device_id", enc(u.getDeviceType())},
                      {"site", "1"},
                      {"soft_id", "torvane_win"}};
         },
         true},
        {"qq_site", [](QUser& u, ReplyCatcher* r) { u.httpGetQQLoginSite(r, kReply); }, "GET",
         "/api/get_qq_site",
         [](const QUser& u) {
             return P{
                 {"curr_ver", "3.1.0"}, {"device_id", enc(u.getDeviceType())}, {"soft_id", "torvane_win"}};
         },
         true},
        {"check_login", [](QUser& u, ReplyCatcher* r) { u.httpCheckLogin("t 1&x=2", r, kReply); }, "GET",
         "/api/getToken",
         [](const QUser& u) {
             return P{{"curr_ver", "3.1.0"},
                      {"device_id", enc(u.getDeviceType())},
                      {"soft_id", "torvane_win"},
                      {"temporary_id", "t%201%26x%3D2"}};
         },
         true},
        {"sms", [](QUser& u, ReplyCatcher* r) { u.httpGetPhoneCode("13800138000", r, kReply); }, "GET",
         "/api/sms",
         [](const QUser& u) {
             return P{{"device_id", u.getMacCode().toStdString()}, {"phone", "13800138000"}};
         },
         true},
        {"login_phone",
         [](QUser& u, ReplyCatcher* r) { u.httpLoginByPhone("13800138000", "1234", r, kReply); }, "POST",
         "/api/login_phone",
         [](const QUser& u) {
             return P{{"code", "1234"},
                      {"curr_ver", "3.1.0"},
                      {"device_id", enc(u.getDeviceType())},
                      {"phone", "13800138000"},
                      {"soft_id", "torvane_win"}};
         },
         true},
        {"update", [](QUser& u, ReplyCatcher* r) { u.httpGetVersionInfo(r, kReply); }, "GET",
         "/api/config/update",
         [](const QUser&) {
             return P{{"curr_ver", "3.1.0"}, {"soft_id", "torvane_win"}};
         },
         true},
        {"update_params", [&](QUser& u, ReplyCatcher* r) { u.httpGetVersionInfo(installParams, r, kReply); },
         "GET", "/api/config/update",
         [](const QUser&) {
             return P{{"alpha", "a%20b%26c"}, {"zeta", "z"}};
         },
         true},
        {"recommend", [](QUser& u, ReplyCatcher* r) { u.httpGetRecommendProduct(r, kReply); }, "GET",
         "/api/product/recommend",
         [](const QUser&) {
             return P{{"site", "1"}, {"soft_id", "torvane_win"}};
         },
         true},
        {"online", [](QUser& u, ReplyCatcher*) { u.httpOnline(); }, "POST", "/api/report/online",
         [](const QUser&) {
             return P{{"curr_ver", "3.1.0"}, {"soft_id", "torvane_win"}};
         },
         false},
        {"event", [](QUser& u, ReplyCatcher*) { u.httpReportEvent("started"); }, "GET", "/api/report/event",
         [](const QUser&) {
             return P{{"event_id", "started"}, {"soft_id", "torvane_win"}};
         },
         false},
        {"ocpc", [](QUser& u, ReplyCatcher* r) { u.httpBaiduOcpcRecord(r, kReply); }, "GET",
         "/api/ocpcRecord",
         [](const QUser&) {
             return P{{"soft_id", "torvane_win"}};
         },
         true},
        {"popularize", [](QUser& u, ReplyCatcher* r) { u.httpBaiduPopularize("s1", "v1", r, kReply); },
         "POST", "/api/popularize/baidu",
         [](const QUser&) {
             return P{{"bdVid", "v1"}, {"eventType", "3"}, {"strategy", "s1"}};
         },
         true},
        {"logout", [](QUser& u, ReplyCatcher* r) { u.httpLogout(r, kReply); }, "POST", "/api/logout",
         [](const QUser&) { return P{}; }, true},
        {"bind_phone", [&](QUser& u, ReplyCatcher* r) { u.httpBindPhone(installParams, r, kReply); }, "POST",
         "/api/bind-phone",
         [](const QUser&) {
             return P{{"alpha", "a%20b%26c"}, {"zeta", "z"}};
         },
         true},
        {"bind_email", [&](QUser& u, ReplyCatcher* r) { u.httpBindEmail(installParams, r, kReply); }, "POST",
         "/api/bind-email",
         [](const QUser&) {
             return P{{"alpha", "a%20b%26c"}, {"zeta", "z"}};
         },
         true},
        {"set_pwd", [&](QUser& u, ReplyCatcher* r) { u.httpSetPassword(installParams, r, kReply); }, "POST",
         "/api/set-pwd",
         [](const QUser&) {
             return P{{"alpha", "a%20b%26c"}, {"zeta", "z"}};
         },
         true},
        {"soft_down", [&](QUser& u, ReplyCatcher* r) { u.httpGetInstallInfo(installParams, r, kReply); },
         "GET", "/api/config/soft_down",
         [](const QUser&) {
             return P{{"alpha", "a%20b%26c"}, {"zeta", "z"}};
         },
         true},
        {"http_method",
         [](QUser& u, ReplyCatcher* r) {
             u.httpMethod("api/product/recommend?", {{"soft_id", "mine"}, {"site", "9"}, {"b", "2"}}, r,
                          kReply);
         },
         "GET", "/api/product/recommend",
         [](const QUser&) {
             return P{{"b", "2"}, {"site", "1"}, {"soft_id", "torvane_win"}};
         },
         true},
        {"post_method",
         [](QUser& u, ReplyCatcher* r) {
             u.postMethod("api/report/online?", {{"soft_id", "mine"}, {"curr_ver", "3.1.0"}}, r, kReply);
         },
         "POST", "/api/report/online",
         [](const QUser&) {
             return P{{"curr_ver", "3.1.0"}, {"site", "1"}, {"soft_id", "torvane_win"}};
         },
         true},
    };
    QUser& user = *QUser::Instance();
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QValue record = sent([&](ReplyCatcher* r) { c.send(user, r); }, c.receiver ? nullptr : c.path);
        EXPECT_EQ(jsonx::asQString(record["method"]).toStdString(), c.method);
        EXPECT_EQ(jsonx::asQString(record["path"]).toStdString(), c.path);
        expectFixedForm(record, c.own(user));
    }
}

// Fault: the synchronous forms sent another way than the asynchronous ones,
// or reporting success without the reply's data.
TEST_F(WireForm, SynchronousForms)
{
    QUser& user = *QUser::Instance();
    QValue data;
    QString error;
    EXPECT_TRUE(user.httpMethod("api/product/recommend?", {{"site", "0"}}, data, error))
        << error.toStdString();
    EXPECT_FALSE(data.isNull());
    QValue record = server().lastRequest();
    EXPECT_EQ(record["method"].asString(), "GET");
    expectFixedForm(record, {{"site", "1"}, {"soft_id", "torvane_win"}});

    EXPECT_FALSE(user.postMethod("api/popularize/baidu?", {{"bdVid", "unknown"}}, data, error));
    EXPECT_EQ(error.toStdString(), "未找到对应的广告点击");
    record = server().lastRequest();
    EXPECT_EQ(record["method"].asString(), "POST");
    expectFixedForm(record, {{"bdVid", "unknown"}, {"site", "1"}, {"soft_id", "torvane_win"}});
}

// Fault: the device login carrying the session's fixed values or headers, the
// mac code where the server expects the device code, or parameters out of order.
TEST_F(WireForm, DeviceLoginCarriesOnlyItsSix)
{
    QUser& user = *QUser::Instance();
    const QValue record = sent([&](ReplyCatcher* r) { user.httpLoginByDevice(r, kReply); });
    EXPECT_EQ(record["method"].asString(), "POST");
    EXPECT_EQ(record["path"].asString(), "/api/login_device");
    const Pairs expected = {{"curr_ver", "3.1.0"},
                            {"device_id", enc(user.getDeviceType())},
                            {"mac_code", enc(user.getDeviceCode())},
                            {"os", "1"},
                            {"soft_id", "torvane_win"},
                            {"source", enc(user.getSource())}};
    EXPECT_EQ(sentPairs(record), digested(expected));
    for (const char* name : {"os", "version", "soft", "accessToken"}) {
        EXPECT_FALSE(hasHeader(record, name)) << name;
    }
    EXPECT_EQ(record["body"].asString(), "");
}

// Fault: the session token missing when set, or the parameter dropped when
// logged out; the attribution values or "kid" left out, out of order, or
// sent when empty; a caller's attribution value not sent twice.
TEST_F(WireForm, SessionAttributionAndKid)
{
    QUser& user = *QUser::Instance();
    const auto own = Pairs{{"curr_ver", "3.1.0"}, {"soft_id", "torvane_win"}};

    QValue record = sent([&](ReplyCatcher* r) { user.httpGetVersionInfo(r, kReply); });
    EXPECT_TRUE(jsonx::asQString(record["query"]).contains("&token=&")) << "logged out";
    expectFixedForm(record, own);

    user.login("tok+en/1");
    record = sent([&](ReplyCatcher* r) { user.httpGetVersionInfo(r, kReply); });
    expectFixedForm(record, own, {}, "tok+en/1");
    user.logout();

    const QString baidu = QStringLiteral("baidu");
    setConfig(baidu, "strategy", "s 7");
    setConfig(baidu, "bdVid", "bd-1");
    setConfig(baidu, "qhclickid", "qh-2");
    record = sent([&](ReplyCatcher* r) { user.httpGetVersionInfo(r, kReply); });
    expectFixedForm(record, own, {{"strategy", "s%207"}, {"qhclickid", "qh-2"}, {"bdVid", "bd-1"}});

    record = sent([&](ReplyCatcher* r) { user.httpBaiduPopularize("s 7", "bd-1", r, kReply); });
    expectFixedForm(record, {{"bdVid", "bd-1"}, {"eventType", "3"}, {"strategy", "s%207"}},
                    {{"strategy", "s%207"}, {"qhclickid", "qh-2"}, {"bdVid", "bd-1"}});

    setConfig(baidu, "qhclickid", "");
    {
        const auto registry = plat::openRegistry("HKEY_CURRENT_USER\\SOFTWARE\\WOW6432Node");
        registry->setValue("torvane_win/source", "store");
        registry->setValue("torvane_win/guid", "{GUID-1}");
        registry->setValue("torvane_win/kid", "k9");
        registry->sync();
    }
    user.setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0"));
    record = sent([&](ReplyCatcher* r) { user.httpGetVersionInfo(r, kReply); });
    expectFixedForm(record, own, {{"strategy", "s%207"}, {"bdVid", "bd-1"}, {"kid", "k9"}});
    EXPECT_EQ(user.getDeviceCode(), QStringLiteral("{GUID-1}"));
    bool sawDeviceCode = false;
    for (const auto& p : sentPairs(record)) {
        if (p.first == "device_code") {
            sawDeviceCode = true;
            EXPECT_EQ(p.second, "#" + server().digest("%7BGUID-1%7D")) << "not the registry's guid";
        }
    }
    EXPECT_TRUE(sawDeviceCode);

    const auto registry = plat::openRegistry("HKEY_CURRENT_USER\\SOFTWARE\\WOW6432Node");
    registry->remove("torvane_win");
    registry->sync();
    user.setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0"));
}

} // namespace
