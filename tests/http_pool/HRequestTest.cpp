// HRequest: envelope, wire form, failure texts, limits and transport safety,
// all through real transfers against a server on 127.0.0.1.

#include "HRequest.h"
#include "HttpLimits.h"
#include "HttpManager.h"
#include "HttpTestUtil.h"
#include "StreamingServer.h"
#include "TestHttpServer.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

using namespace std::chrono_literals;
using httptest::qs;
using testhttp::CannedResponse;
using testhttp::Scheme;
using testhttp::TestHttpServer;

namespace {

// Every failure text from HRequest::getCurlErrMsg starts with this prefix, so the tests build
// their expected texts on top of it.
const QString kFrame = QStringLiteral("网络连接失败：");

QString errText(int code, const QString& entry)
{
    return kFrame + "(" + QString::number(code) + ")" + entry;
}

// Each test gets its own TestHttpServer. TearDown clears the CA setting so that a test which
// changes it cannot change how the next test verifies certificates.
class HRequestTest : public ::testing::Test
{
protected:
    // libcurl is initialised once for the suite, before any transfer. The TEST cases outside this
    // fixture call curl_global_init themselves.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
    // Asserting in SetUp ends the test when the server cannot start and prints its errorString.
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorString(); }
    void TearDown() override { HttpManager::setCaFile(QString()); }

    TestHttpServer server;
};

// Fault: constructors start with the wrong method, result or limit.
TEST_F(HRequestTest, DefaultsOfBothConstructors)
{
    server.setRoute("/d", CannedResponse{200, "x"});
    // This request has no setHttpType call and no post data, so the checks below show the defaults
    // of a fresh request: a POST with an empty body.
    HRequest plain;
    plain.setUrl(qs(server.url("/d")));
    QByteArray body;
    EXPECT_EQ(plain.exec(body), 0);
    EXPECT_EQ(server.lastRequest().method, "POST") << "a fresh request is a POST";
    EXPECT_EQ(server.lastRequest().body, "");

    // The URL constructor stores the string so that get_url returns it unchanged, and one exec is
    // enough to fetch the canned body.
    HRequest withUrl(qs(server.url("/d")));
    EXPECT_EQ(withUrl.get_url(), qs(server.url("/d")));
    // The body is cleared so that the check below sees only this reply, whether exec replaces or
    // appends.
    body.clear();
    EXPECT_EQ(withUrl.exec(body), 0);
    EXPECT_EQ(body, "x");
}

// Fault: the envelope read wrongly: success taken for failure, the wrong
// text, tokenInvalid missing or twice, or a crash on malformed replies.
TEST_F(HRequestTest, EnvelopeTableThroughTransfers)
{
    // This is 5000 nested arrays, 10000 bytes in all. The table expects it to be refused with the
    // code 3 text instead of crashing the parser, both as the root and under "data".
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const std::string deepInData = R"({"code":0,"data":)" + deep + "}";
    // Every row presets data to this value, so a row that expects the sentinel checks that a
    // failure leaves data untouched.
    const Json::Value sentinel("untouched");
    // Rows show how the envelope is read. code may be a number, numeric text, or a fraction cut
    // toward zero (0.7 becomes 0). Code 403 emits tokenInvalid once and leaves the error empty.
    // Other codes return msg as the error, and a numeric msg is turned into text. Replies whose
    // root or code has the wrong shape get the code 3 text. HTTP statuses other than 200 get their
    // own status as the code.
    const struct
    {
        const char* name;
        int status;
        std::string body;
        bool ok;
        Json::Value data; // expected data (the sentinel when unchanged)
        QString error;
        // Expected number of tokenInvalid emissions for the row.
        int tokenInvalid;
    } cases[] = {
        {"code 0 with data", 200, R"({"code":0,"data":{"a":1},"msg":"ignored"})", true,
         [] {
             // Builds the expected {"a":1} in place so the const table can hold it. The row's msg
             // is not copied into the error on success.
             Json::Value v;
             v["a"] = 1;
             return v;
         }(),
         "", 0},
        {"code 0 without data", 200, R"({"code":0})", true, Json::Value(), "", 0},
        {"code \"0\" as text", 200, R"({"code":"0","data":5})", true, Json::Value(5), "", 0},
        {"code 0.7 cut toward zero", 200, R"({"code":0.7,"data":"r"})", true, Json::Value("r"), "", 0},
        {"code 403", 200, R"({"code":403,"msg":"token gone"})", false, sentinel, "", 1},
        {"code 7 with msg", 200, R"({"code":7,"msg":"账号不存在"})", false, sentinel, "账号不存在", 0},
        {"code 7 numeric msg", 200, R"({"code":7,"msg":12})", false, sentinel, "12", 0},
        {"code 7 without msg", 200, R"({"code":7})", false, sentinel, "", 0},
        {"code \" 12abc\" text", 200, R"({"code":" 12abc","msg":"m"})", false, sentinel, "m", 0},
        {"not JSON", 200, "<html>hello</html>", false, sentinel, errText(3, "URL格式不正确"), 0},
        {"404 page", 404, R"({"code":0})", false, sentinel, errText(404, "访问网址不存在"), 0},
        {"500 page", 500, "oops", false, sentinel, errText(500, "网址被拦截"), 0},
        {"array root", 200, R"([{"code":0}])", false, sentinel, errText(3, "URL格式不正确"), 0},
        {"no code", 200, R"({"data":1})", false, sentinel, errText(3, "URL格式不正确"), 0},
        {"code array", 200, R"({"code":[0]})", false, sentinel, errText(3, "URL格式不正确"), 0},
        {"code object", 200, R"({"code":{"a":0}})", false, sentinel, errText(3, "URL格式不正确"), 0},
        {"code text", 200, R"({"code":"abc"})", false, sentinel, errText(3, "URL格式不正确"), 0},
        {"code beyond 32 bits", 200, R"({"code":4294967296})", false, sentinel, errText(3, "URL格式不正确"),
         0},
        {"msg object", 200, R"({"code":5,"msg":{"a":1}})", false, sentinel, errText(3, "URL格式不正确"), 0},
        {"deep nesting", 200, deep, false, sentinel, errText(3, "URL格式不正确"), 0},
        {"deep nesting in data", 200, deepInData, false, sentinel, errText(3, "URL格式不正确"), 0},
    };
    // A fresh HRequest and spy per row keep signals and state from one row out of the next.
    // setRoute replaces the /env reply each time.
    for (const auto& c : cases) {
        // Every row is served as application/json, even "not JSON", so the outcome rests on the
        // body and the status alone.
        server.setRoute("/env", CannedResponse{c.status, c.body, "application/json"});
        HRequest request(qs(server.url("/env")));
        QSignalSpy token(&request, &HRequest::tokenInvalid);
        Json::Value data = sentinel;
        QString error;
        EXPECT_EQ(request.exec(data, error), c.ok) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(token.count(), c.tokenInvalid) << c.name;
    }
}

// Fault: the signal form reports data on failure, fills a text after 403, or
// mixes up the json and bytes results.
TEST_F(HRequestTest, SignalFormEmitsTheResultOfItsType)
{
    server.setRoute("/ok", CannedResponse{200, R"({"code":0,"data":[1,2]})"});
    server.setRoute("/token", CannedResponse{200, R"({"code":403})"});
    server.setRoute("/missing", CannedResponse{404, "error page"});
    // In the json form, a 403 failure emits an empty error text. In the bytes form, the body is
    // still delivered on a 404, next to the failure text.
    const struct
    {
        const char* path;
        unsigned char type;
        bool ok;
        QString error;
        QByteArray bytes;
    } cases[] = {
        {"/ok", RESULT_TYPE_JSON, true, "", {}},
        {"/token", RESULT_TYPE_JSON, false, "", {}},
        {"/missing", RESULT_TYPE_JSON, false, errText(404, "访问网址不存在"), {}},
        {"/ok", RESULT_TYPE_BYTES, true, "", R"({"code":0,"data":[1,2]})"},
        {"/missing", RESULT_TYPE_BYTES, false, errText(404, "访问网址不存在"), "error page"},
    };
    for (const auto& c : cases) {
        HRequest request(qs(server.url(c.path)));
        request.setResultType(c.type);
        QSignalSpy json(&request, &HRequest::jsonFinished);
        QSignalSpy bytes(&request, &HRequest::bytesFinished);
        request.exec();
        // The spy of the configured result type must fire exactly once, and the other one must
        // stay at zero.
        QSignalSpy& fired = c.type == RESULT_TYPE_JSON ? json : bytes;
        ASSERT_EQ(fired.count(), 1) << c.path;
        EXPECT_EQ((c.type == RESULT_TYPE_JSON ? bytes : json).count(), 0) << c.path;
        // Arguments of both signals are ok at index 0, the result at index 1 and the error text at
        // index 2.
        EXPECT_EQ(fired.at(0).at(0).toBool(), c.ok) << c.path;
        EXPECT_EQ(fired.at(0).at(2).toString(), c.error) << c.path;
        if (c.type == RESULT_TYPE_JSON) {
            // The QValue argument converts back to Json::Value. It must be null exactly when the
            // request failed.
            const Json::Value data = fired.at(0).at(1).value<QValue>();
            EXPECT_EQ(data.isNull(), !c.ok) << c.path;
        } else {
            EXPECT_EQ(fired.at(0).at(1).toByteArray(), c.bytes) << c.path;
        }
    }
}

// Fault: with the flag set, a network failure still fails; or an envelope
// failure is turned into success.
TEST_F(HRequestTest, IgnoreInternetErrorOnlyCoversTransferFailures)
{
    // The 503 is a transfer failure. With the flag set, exec returns true but still fills the
    // error and leaves data as it was.
    server.setRoute("/down", CannedResponse{503, "busy"});
    server.setRoute("/refused", CannedResponse{200, R"({"code":9,"msg":"no"})"});
    HRequest down(qs(server.url("/down")));
    down.setIgnoreInternetError(true);
    Json::Value data("kept");
    QString error;
    EXPECT_TRUE(down.exec(data, error));
    EXPECT_EQ(data, Json::Value("kept"));
    EXPECT_EQ(error, errText(503, "网址被拦截"));

    // Code 9 is an envelope failure, which the flag does not cover, so exec returns false with msg
    // as the error.
    HRequest refused(qs(server.url("/refused")));
    refused.setIgnoreInternetError(true);
    error.clear();
    EXPECT_FALSE(refused.exec(data, error));
    EXPECT_EQ(error, "no");
}

// Fault: the frame, the code or the table entry of a failure text is wrong.
TEST(HRequestErrMsgTest, FrameAndTable)
{
    // Codes with their own entries. Every other code tried here, negative or above 1000 included,
    // maps to the same generic entry.
    const struct
    {
        int code;
        QString entry;
    } cases[] = {
        {0, "访问地址未返回结果"}, {7, "无法连接到主机"},
        {28, "访问超时"},          {60, "peer 证书无法被已知的CA 证书验证"},
        {83, "发行人检查失败"},    {301, "网址重定向"},
        {302, "网址临时性重定向"}, {404, "访问网址不存在"},
        {-1, "网址被拦截"},        {10, "网址被拦截"},
        {57, "网址被拦截"},        {84, "网址被拦截"},
        {500, "网址被拦截"},       {1026, "网址被拦截"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HRequest::getCurlErrMsg(c.code), errText(c.code, c.entry)) << c.code;
    }
    // This literal checks the prefix and the parentheses themselves, not only their agreement with
    // errText.
    EXPECT_EQ(HRequest::getCurlErrMsg(7), QStringLiteral("网络连接失败：(7)无法连接到主机"));
}

// Fault: parameters joined or encoded differently from what the web API
// expects, a "?" inserted, or headers sent with a blank after the colon.
TEST_F(HRequestTest, WireFormOfUrlParametersAndHeaders)
{
    server.setRoute("/api/login_device", CannedResponse{200, R"({"code":0})"});
    HRequest request(qs(server.url("/api/login_device?")));
    request.setHttpType(HTTP_TYPE_GET);
    request.appendParam("a", "x y");
    request.appendParam("b", "&");
    request.appendParam("c", "中");
    request.appendParam("d", "-._~");
    EXPECT_TRUE(request.appendHeader("k", "v"));
    Json::Value data;
    QString error;
    EXPECT_TRUE(request.exec(data, error)) << error.toStdString();
    const testhttp::RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/api/login_device?a=x%20y&b=%26&c=%E4%B8%AD&d=-._~");
    EXPECT_EQ(seen.header("k"), "v");
    // The request carries this User-Agent even though the test sets none.
    EXPECT_EQ(seen.header("User-Agent"), "libcurl-agent/1.0");

    // Without a trailing "?" and without parameters, the target is the path alone.
    HRequest bare(qs(server.url("/api/login_device")));
    bare.setHttpType(HTTP_TYPE_GET);
    QByteArray body;
    EXPECT_EQ(bare.exec(body), 0);
    EXPECT_EQ(server.lastRequest().target, "/api/login_device") << "without parameters the URL alone";
}

// Fault: a header line break smuggles another header (or a body) into the
// request.
TEST_F(HRequestTest, HeaderWithLineBreakIsRefused)
{
    server.setRoute("/h", CannedResponse{200, "x"});
    HRequest request(qs(server.url("/h")));
    // Each case carries a CR or LF in the key or the value, including a lone trailing CR.
    // appendHeader must return false and add nothing for any of them.
    const struct
    {
        QString key;
        QString value;
    } bad[] = {{"k", "v\r\nX-Evil: 1"}, {"k", "v\nX-Evil: 1"}, {"k\r\nX-Evil", "1"}, {"k", "v\r"}};
    for (const auto& b : bad) {
        EXPECT_FALSE(request.appendHeader(b.key, b.value));
    }
    // The same request still accepts a clean header after the refusals.
    EXPECT_TRUE(request.appendHeader("Good", "yes"));
    QByteArray body;
    EXPECT_EQ(request.exec(body), 0);
    const testhttp::RecordedRequest seen = server.lastRequest();
    // Neither the injected name nor the refused key "k" may reach the wire.
    EXPECT_FALSE(seen.hasHeader("X-Evil"));
    EXPECT_FALSE(seen.hasHeader("k"));
    EXPECT_EQ(seen.header("Good"), "yes");

    // The second exec on the same request shows that clearHeader drops headers accepted earlier.
    request.clearHeader();
    body.clear();
    EXPECT_EQ(request.exec(body), 0);
    EXPECT_FALSE(server.lastRequest().hasHeader("Good")) << "clearHeader empties the list";
}

// Fault: POST body lost or not UTF-8; header-only request leaves no header
// lines to read.
TEST_F(HRequestTest, PostBodyAndHeaderOnly)
{
    // The body "body" is 4 bytes, which is the Content-Length that the HEAD request below must
    // report. X-Mark marks this route's header block.
    server.setRoute("/p", CannedResponse{200, "body", "text/plain", {{"X-Mark", "m1"}}});
    HRequest post(qs(server.url("/p")));
    // The server must receive the same UTF-8 bytes as the source literal, non-ASCII included.
    post.setPostData("名=值&x=1");
    QByteArray body;
    EXPECT_EQ(post.exec(body), 0);
    EXPECT_EQ(server.lastRequest().body, "名=值&x=1");

    HRequest head(qs(server.url("/p")));
    // A HEAD reply has no body, so exec fills body with the status line and header lines instead,
    // and getContentLength reads 4 from them.
    head.setHttpType(HTTP_TYPE_HEAD);
    body.clear();
    EXPECT_EQ(head.exec(body), 0);
    EXPECT_EQ(server.lastRequest().method, "HEAD");
    EXPECT_TRUE(body.startsWith("HTTP/1.1 200")) << body.toStdString();
    EXPECT_TRUE(body.contains("X-Mark: m1"));
    EXPECT_EQ(head.getContentLength(), 4);
}

// Fault: the content length is read only with one spelling of the header
// name (HTTP/2 servers send it in lower case).
TEST(HRequestContentLengthTest, HeaderNameInAnyCase)
{
    // parseContentLength is called in the form of a libcurl header callback: buffer, item size 1,
    // item count, user pointer. It must return the full byte count for every line, or libcurl
    // would abort the transfer.
    const struct
    {
        std::string line;
        qint64 expected;
    } cases[] = {
        {"Content-Length: 12\r\n", 12},       {"content-length: 34\r\n", 34},
        {"CONTENT-LENGTH:56\r\n", 56},        {"Content-Length: 8589934592\r\n", 8589934592LL},
        {"Content-Type: text/plain\r\n", -7}, {"Content-Length: none\r\n", -7},
        {"X-Content-Length: 9\r\n", -7},
    };
    for (const auto& c : cases) {
        // The -7 preset shows which lines leave the length untouched: other headers, a non-numeric
        // value and a longer name that merely ends in Content-Length. 8589934592 is 2^33, so that
        // row needs the full 64 bits.
        qint64 length = -7;
        std::string line = c.line;
        EXPECT_EQ(HRequest::parseContentLength(line.data(), 1, line.size(), &length), line.size());
        EXPECT_EQ(length, c.expected) << c.line;
    }
}

// Fault: a time-out does not stop a stalled transfer, or reports something
// other than libcurl's time-out.
TEST_F(HRequestTest, StallingServerTimesOut)
{
    // The delay is one hour, so only the time-out can end this transfer.
    CannedResponse stall{200, "never"};
    stall.delay = std::chrono::hours(1);
    server.setRoute("/stall", stall);
    HRequest request(qs(server.url("/stall")));
    request.setTimeOut(1);
    QByteArray body;
    EXPECT_EQ(request.exec(body), CURLE_OPERATION_TIMEDOUT);
    Json::Value data;
    QString error;
    // The same request is run again through the json form, which must turn the time-out into the
    // code 28 text.
    EXPECT_FALSE(request.exec(data, error));
    EXPECT_EQ(error, errText(28, "访问超时"));
}

// Fault: the URL path split wrongly.
TEST(HRequestUrlPathTest, SplitsHostAndPath)
{
    // The host keeps its port and the path keeps the query. A URL with no path gets "/".
    const struct
    {
        QString url, host, path;
    } cases[] = {
        {"https://api.example.com/api/login?x=1", "api.example.com", "/api/login?x=1"},
        {"http://127.0.0.1:8080/", "127.0.0.1:8080", "/"},
        {"http://host", "host", "/"},
    };
    for (const auto& c : cases) {
        QString host, path;
        HRequest::getUrlPath(c.url, host, path);
        EXPECT_EQ(host, c.host) << c.url.toStdString();
        EXPECT_EQ(path, c.path) << c.url.toStdString();
    }
}

// Fault: tokens, phone numbers or codes in the query reach the log.
TEST_F(HRequestTest, LoggedUrlCarriesNoQueryValues)
{
    // loggableUrl drops every value after "=" and keeps the keys. A key without "=" stays as it
    // is, and a fragment goes with the value ("k=v#frag" becomes "k=").
    const struct
    {
        QString url, logged;
    } cases[] = {
        {"https://h/api/login?phone=13800000000&code=1234", "https://h/api/login?phone=&code="},
        {"https://h/a?token=abc&flag&x=", "https://h/a?token=&flag&x="},
        {"https://h/a?", "https://h/a?"},
        {"https://h/a", "https://h/a"},
        {"https://h/a?k=v#frag", "https://h/a?k="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HRequest::loggableUrl(c.url), c.logged) << c.url.toStdString();
    }

    // Logs go to a temporary folder. Debug mode is switched on so that the request's URL is logged
    // at all.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        qorv::logger log((dir.path() + "/").toStdWString());
        qorv::logger::setDebugModel(true);
        server.setRoute("/api/login", CannedResponse{200, R"({"code":0})"});
        HRequest request(qs(server.url("/api/login?")));
        request.appendParam("phone", "13800000000");
        request.appendParam("token", "s3cr3t");
        QByteArray body;
        EXPECT_EQ(request.exec(body), 0);
        // The log is closed, and debug mode is switched back off, before readLogs reads the folder
        // below.
        log.close();
        qorv::logger::setDebugModel(false);
    }
    const QString logs = httptest::readLogs(dir.path());
    EXPECT_TRUE(logs.contains("/api/login?phone=&token=")) << logs.toStdString();
    EXPECT_FALSE(logs.contains("13800000000"));
    EXPECT_FALSE(logs.contains("s3cr3t"));
}

// Fault: certificates or host names not verified, the CA setting ignored,
// or a CA file planted in the working folder trusted.
TEST(HRequestTlsTest, VerifiesAgainstTheConfiguredCa)
{
    // This is a plain TEST, so it initialises libcurl itself. The three servers present a
    // certificate from the test CA, one for another host name, and a self-signed one.
    curl_global_init(CURL_GLOBAL_ALL);
    TestHttpServer good(Scheme::Https);
    TestHttpServer otherName(Scheme::HttpsOtherName);
    TestHttpServer selfSigned(Scheme::HttpsSelfSigned);
    ASSERT_TRUE(good.start()) << good.errorString();
    ASSERT_TRUE(otherName.start()) << otherName.errorString();
    ASSERT_TRUE(selfSigned.start()) << selfSigned.errorString();
    good.setRoute("/x", CannedResponse{200, "secure"});
    otherName.setRoute("/x", CannedResponse{200, "secure"});
    selfSigned.setRoute("/x", CannedResponse{200, "secure"});
    const QString ca = qs(TestHttpServer::caCertificatePath());
    const QString selfCert = qs(TestHttpServer::selfSignedCertificatePath());

    // An empty setting means the system store only, which does not know the test CA. A configured
    // CA trusts only certificates it signed and that match the host. A self-signed server passes
    // only when its own certificate is configured.
    const struct
    {
        const char* name;
        TestHttpServer* server;
        QString caSetting;
        int expected;
    } cases[] = {
        {"system store only", &good, "", CURLE_PEER_FAILED_VERIFICATION},
        {"test CA configured", &good, ca, 0},
        {"wrong host name", &otherName, ca, CURLE_PEER_FAILED_VERIFICATION},
        {"self-signed, system store only", &selfSigned, "", CURLE_PEER_FAILED_VERIFICATION},
        {"self-signed, another CA configured", &selfSigned, ca, CURLE_PEER_FAILED_VERIFICATION},
        {"self-signed, its certificate configured", &selfSigned, selfCert, 0},
    };
    for (const auto& c : cases) {
        HttpManager::setCaFile(c.caSetting);
        // HRequest::caFile reads the same setting that HttpManager::setCaFile writes.
        EXPECT_EQ(HRequest::caFile(), c.caSetting) << c.name;
        HRequest request(qs(c.server->url("/x")));
        request.setHttpType(HTTP_TYPE_GET);
        QByteArray body;
        EXPECT_EQ(request.exec(body), c.expected) << c.name;
        // A failed verification leaves the body empty.
        EXPECT_EQ(body, c.expected == 0 ? QByteArray("secure") : QByteArray()) << c.name;
    }
    // The setting is reset before the next checks, which rely on it being empty.
    HttpManager::setCaFile(QString());

    // HRequest's setter is the HTTP core's setting, so one CA file serves both.
    HRequest::setCaFile(ca);
    EXPECT_EQ(HttpManager::caFile(), ca);
    HRequest::setCaFile(QString());

    // A cacert.pem in the working folder is named by getCertPath() but never
    // trusted: the working folder is not the installation.
    QTemporaryDir work;
    // A copy of the test CA is placed in the working folder as cacert.pem. getCertPath names it,
    // but caFile stays empty, so the good server still fails verification.
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QFile::copy(ca, work.path() + "/cacert.pem"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    EXPECT_EQ(HRequest::getCertPath(), QDir::currentPath() + "/cacert.pem");
    EXPECT_EQ(HRequest::caFile(), QString());
    HRequest request(qs(good.url("/x")));
    QByteArray body;
    EXPECT_EQ(request.exec(body), CURLE_PEER_FAILED_VERIFICATION);
    // The working folder is restored for the tests that follow.
    QDir::setCurrent(before);
}

// Fault: file:// or other protocols reachable through the client.
TEST_F(HRequestTest, OnlyHttpAndHttpsAreSpoken)
{
    QTemporaryDir dir;
    QFile local(dir.path() + "/secret.txt");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("local secret");
    local.close();
    const QString urls[] = {"file://" + local.fileName(), "ftp://127.0.0.1:1/x", "dict://127.0.0.1:1/x"};
    for (const QString& url : urls) {
        HRequest request(url);
        request.setHttpType(HTTP_TYPE_GET);
        QByteArray body;
        EXPECT_EQ(request.exec(body), CURLE_UNSUPPORTED_PROTOCOL) << url.toStdString();
        EXPECT_TRUE(body.isEmpty());
    }
    // Redirects are not followed: the status comes back as the result.
    server.setRoute("/moved", CannedResponse{302, "", "text/plain", {{"Location", "ftp://127.0.0.1:1/x"}}});
    // The 302 status comes back as exec's result, and the ftp Location is not followed.
    HRequest moved(qs(server.url("/moved")));
    QByteArray body;
    EXPECT_EQ(moved.exec(body), 302);
}

// Fault: an answer was read without a bound, so a hostile server decided how
// much memory the client took (2 GB and more), announced or not.
TEST_F(HRequestTest, AnswerPastTheBoundFailsClearly)
{
    // The cases send one byte more than the bound with a declared length, an undeclared stream,
    // and exactly the bound.
    const long long limit = httplimits::kReplyBytes;
    StreamingServer endless(16 * limit);
    ASSERT_TRUE(endless.start());
    server.setRoute("/big", CannedResponse{200, std::string(size_t(limit + 1), 'x')});
    server.setRoute("/fits", CannedResponse{200, std::string(size_t(limit), 'x')});
    const struct
    {
        const char* name;
        std::string url;
        int result;
    } cases[] = {
        {"announced past the bound", server.url("/big"), CURLE_FILESIZE_EXCEEDED},
        {"streamed without a length", endless.url("/stream"), CURLE_FILESIZE_EXCEEDED},
        {"exactly at the bound", server.url("/fits"), 0},
    };
    for (const auto& c : cases) {
        HRequest request(qs(c.url));
        request.setHttpType(HTTP_TYPE_GET);
        QByteArray body;
        EXPECT_EQ(request.exec(body), c.result) << c.name;
        // A transfer that goes past the bound leaves the body empty, with no partial data kept.
        // Exactly limit bytes are kept whole.
        EXPECT_EQ(body.size(), c.result == 0 ? limit : 0) << c.name;

        HRequest json(qs(c.url));
        json.setHttpType(HTTP_TYPE_GET);
        Json::Value data;
        QString error;
        // The json form fails in all three cases. The "fits" body is bytes of 'x', which is not
        // JSON, so only the failing rows check that the text is the file-size one.
        EXPECT_FALSE(json.exec(data, error)) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(error, HRequest::getCurlErrMsg(CURLE_FILESIZE_EXCEEDED)) << c.name;
        }
    }
    // The streaming server offers 16 times the bound. Having sent under 8 times the bound shows
    // that the client stopped the transfer instead of reading on and discarding the rest.
    EXPECT_LT(endless.sent(), 8 * limit) << "the client went on reading";
}

} // namespace
