// The transfers of the HTTP core against the test server on 127.0.0.1 (HTTP
// and HTTPS with the test process's private CA).

#include "HttpLimits.h"
#include "HttpManager.h"
#include "HttpReply.h"
#include "HttpRequest.h"
#include "HttpWrapper.h"
#include "RawHttpRecorder.h"
#include "StreamingServer.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using testhttp::CannedResponse;
using testhttp::RangeMode;
using testhttp::RecordedRequest;
using testhttp::Scheme;
using testhttp::TestHttpServer;

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

std::string payload(int size)
{
    std::string bytes;
    bytes.reserve(size);
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
    }
    return bytes;
}

class HttpTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_FALSE(TestHttpServer::caCertificatePath().empty());
        HttpManager::setCaFile(qs(TestHttpServer::caCertificatePath()));
        HttpWrapper::setRetryPause(std::chrono::milliseconds(1));
    }

    void TearDown() override
    {
        HttpManager::setCaFile(QString());
        HttpWrapper::setRetryPause(std::chrono::milliseconds(200));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

class HttpExchange : public HttpTransfer, public ::testing::WithParamInterface<Scheme>
{
};

// Catches: parameters or header lines that do not reach the server as the
// wire form promises, a body that is not collected, headers that are not
// parsed when the reply finishes, and (for HTTPS) a transfer that cannot
// verify a server whose CA was configured.
TEST_P(HttpExchange, GetSendsParametersAndHeaders)
{
    TestHttpServer server(GetParam());
    ASSERT_TRUE(server.start()) << server.errorString();
    server.setRoute("/get", CannedResponse{200, "hello body", "image/x-icon", {{"X-Extra", "42"}}});

    HttpRequest request;
    request.setUrl(qs(server.url("/get")));
    request.appendParam("a", "x y");
    request.appendParam("b", "&");
    request.appendHeader("k", "v");
    ReplyPtr reply = request.exec(Get, 0);

    ASSERT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->errorCode(), 0) << reply->errorString().toStdString();
    EXPECT_EQ(reply->statusCode(), 200);
    EXPECT_TRUE(reply->errorString().isEmpty());
    EXPECT_EQ(reply->data(), QByteArray("hello body"));
    EXPECT_EQ(reply->headers().value("Content-Type"), "image/x-icon");
    EXPECT_EQ(reply->headers().value("x-extra"), "42");

    const RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/get");
    EXPECT_EQ(seen.query, "a=x%20y&b=%26");
    EXPECT_EQ(seen.header("k"), "v");
}

// Catches: a post body that is not sent as given (bytes, length), and a
// query that is not added to a POST as well.
TEST_P(HttpExchange, PostSendsBodyAndParameters)
{
    TestHttpServer server(GetParam());
    ASSERT_TRUE(server.start()) << server.errorString();
    server.setRoute("/post", CannedResponse{200, "{\"code\":0}", "application/json"});

    const QString body = QString::fromUtf8("name=中文&x=1");
    HttpRequest request;
    request.setUrl(qs(server.url("/post")));
    request.appendParam("id", "7");
    request.appendHeader("X-Token", "t1");
    request.setPostData(body);
    ReplyPtr reply = request.exec(Post, 0);

    EXPECT_EQ(reply->errorCode(), 0) << reply->errorString().toStdString();
    EXPECT_EQ(reply->statusCode(), 200);
    EXPECT_EQ(reply->data(), QByteArray("{\"code\":0}"));
    const RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.query, "id=7");
    EXPECT_EQ(seen.header("X-Token"), "t1");
    EXPECT_EQ(seen.body, body.toUtf8().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpExchange, ::testing::Values(Scheme::Http, Scheme::Https),
                         [](const ::testing::TestParamInfo<Scheme>& testInfo) {
                             return testInfo.param == Scheme::Http ? std::string("Http")
                                                                   : std::string("Https");
                         });

// Catches: a header name or value whose CR or LF puts a header line of the
// caller's input on the wire, and a refusal that drops the request's other
// headers.
TEST_F(HttpTransfer, HeaderWithALineBreakIsRefused)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/h", CannedResponse{200, "ok"});
    const struct
    {
        const char* name;
        QString header;
        QString value;
    } cases[] = {
        {"CR LF in the value", "X-Value", "v\r\nX-Injected: yes"},
        {"LF in the value", "X-Value", "v\nX-Injected: yes"},
        {"CR in the value", "X-Value", "v\rX-Injected: yes"},
        {"CR LF in the name", "X-Injected: yes\r\nX-Name", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.setUrl(qs(server.url("/h")));
        EXPECT_FALSE(request.appendHeader(c.header, c.value));
        EXPECT_TRUE(request.appendHeader("X-Kept", "1"));
        ReplyPtr reply = request.exec(Get, 0);
        ASSERT_EQ(reply->errorCode(), 0) << reply->errorString().toStdString();
        const RecordedRequest seen = server.lastRequest();
        EXPECT_FALSE(seen.hasHeader("X-Injected"));
        EXPECT_FALSE(seen.hasHeader("X-Value"));
        EXPECT_EQ(seen.header("X-Kept"), "1");
    }
}

// Catches: an answer kept in memory without a bound, so that the server
// decided how much memory the client took, announced or streamed.
TEST_F(HttpTransfer, AnswerInMemoryPastTheBoundFails)
{
    const long long limit = httplimits::kReplyBytes;
    StreamingServer endless(16 * limit);
    ASSERT_TRUE(endless.start());
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/big", CannedResponse{200, std::string(size_t(limit + 1), 'x')});
    server.setRoute("/fits", CannedResponse{200, std::string(size_t(limit), 'x')});
    const struct
    {
        const char* name;
        std::string url;
        int type;
        int code;
    } cases[] = {
        {"GET announced past the bound", server.url("/big"), Get, CURLE_FILESIZE_EXCEEDED},
        {"GET streamed without a length", endless.url("/s"), Get, CURLE_FILESIZE_EXCEEDED},
        {"POST streamed without a length", endless.url("/s"), Post, CURLE_FILESIZE_EXCEEDED},
        {"multipart answer streamed", endless.url("/s"), Multipart, CURLE_FILESIZE_EXCEEDED},
        {"GET exactly at the bound", server.url("/fits"), Get, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.setUrl(qs(c.url));
        request.appendFormData("field", "value");
        ReplyPtr reply = request.exec(c.type, 0);
        EXPECT_EQ(reply->errorCode(), c.code) << reply->errorString().toStdString();
        EXPECT_LE(reply->data().size(), limit);
        if (c.code != 0) {
            EXPECT_EQ(reply->errorString(), "Maximum file size exceeded");
        }
    }
    EXPECT_LT(endless.sent(), 8 * limit) << "the client went on reading";
}

// Catches: an HTTP error status reported as a transfer failure, or no text
// for it.
TEST_F(HttpTransfer, StatusOtherThan200IsNoFailureButSetsText)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    HttpRequest request;
    request.setUrl(qs(server.url("/missing")));
    ReplyPtr reply = request.exec(Get, 0);
    EXPECT_EQ(reply->errorCode(), 0);
    EXPECT_EQ(reply->statusCode(), 404);
    EXPECT_EQ(reply->errorString(), "No error");
}

// Catches: headers or body being collected for HEAD, or HEAD sent as GET.
TEST_F(HttpTransfer, HeadCollectsHeadersOnly)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/head",
                    CannedResponse{200, "a body that must not come", "text/html", {{"X-Head", "yes"}}});

    HttpRequest request;
    request.setUrl(qs(server.url("/head")));
    ReplyPtr reply = request.exec(Head, 0);
    EXPECT_EQ(reply->errorCode(), 0) << reply->errorString().toStdString();
    EXPECT_EQ(reply->statusCode(), 200);
    EXPECT_TRUE(reply->data().isEmpty());
    EXPECT_EQ(reply->headers().value("X-Head"), "yes");
    EXPECT_EQ(reply->headers().value("content-type"), "text/html");
    EXPECT_EQ(server.lastRequest().method, "HEAD");
}

// Catches: a time-out that is not repeated, repeated more often than the
// retry count allows, or repeated for other failures.
TEST_F(HttpTransfer, TimeoutIsRetriedUpToTheRetryCount)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    CannedResponse slow{200, "late"};
    slow.delay = std::chrono::seconds(30);
    server.setRoute("/slow", slow);

    HttpRequest request;
    request.setUrl(qs(server.url("/slow")));
    request.setTimeout(1);
    request.setRetryCount(2);
    ReplyPtr reply = request.exec(Get, 0);
    EXPECT_EQ(reply->errorCode(), 28);
    EXPECT_FALSE(reply->errorString().isEmpty());
    EXPECT_TRUE(server.waitForRequests(3, std::chrono::seconds(5)));
    EXPECT_EQ(server.requests("/slow").size(), 3u);

    // A failure other than a time-out (nobody listening) is not repeated:
    // one attempt only, so the code comes back at once as "no connection".
    server.stop();
    HttpRequest refused;
    refused.setUrl(qs(server.url("/slow")));
    refused.setRetryCount(3);
    EXPECT_EQ(refused.exec(Get, 0)->errorCode(), 7);
}

// Catches: TLS verification switched off (for a server whose CA is not
// trusted, or whose certificate names another host), and protocols other
// than http and https being followed, directly or through a redirect.
TEST_F(HttpTransfer, UntrustedCertificatesAndOtherProtocolsAreRefused)
{
    TestHttpServer https(Scheme::Https);
    ASSERT_TRUE(https.start()) << https.errorString();
    https.setRoute("/x", CannedResponse{200, "secret"});
    TestHttpServer otherName(Scheme::HttpsOtherName);
    ASSERT_TRUE(otherName.start()) << otherName.errorString();
    otherName.setRoute("/x", CannedResponse{200, "secret"});
    TestHttpServer selfSigned(Scheme::HttpsSelfSigned);
    ASSERT_TRUE(selfSigned.start()) << selfSigned.errorString();
    selfSigned.setRoute("/x", CannedResponse{200, "secret"});
    TestHttpServer plain;
    ASSERT_TRUE(plain.start());
    plain.setRoute("/to-file", CannedResponse{302, "", "text/plain", {{"Location", "file:///etc/hostname"}}});

    const struct
    {
        const char* name;
        std::string url;
        bool trustCa;
        int code;
    } cases[] = {
        {"unknown CA (as a self-signed server)", https.url("/x"), false, CURLE_PEER_FAILED_VERIFICATION},
        {"certificate for another host", otherName.url("/x"), true, CURLE_PEER_FAILED_VERIFICATION},
        {"self-signed certificate", selfSigned.url("/x"), true, CURLE_PEER_FAILED_VERIFICATION},
        {"file address", "file:///etc/hostname", true, CURLE_UNSUPPORTED_PROTOCOL},
        {"redirect to a file address", plain.url("/to-file"), true, CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const auto& c : cases) {
        HttpManager::setCaFile(c.trustCa ? qs(TestHttpServer::caCertificatePath()) : QString());
        HttpRequest request;
        request.setUrl(qs(c.url));
        ReplyPtr reply = request.exec(Get, 0);
        EXPECT_EQ(reply->errorCode(), c.code) << c.name;
        EXPECT_TRUE(reply->data().isEmpty()) << c.name;
    }
    EXPECT_EQ(https.requestCount(), 0u);
    EXPECT_EQ(otherName.requestCount(), 0u);
    EXPECT_EQ(selfSigned.requestCount(), 0u);

    // Trusting the self-signed certificate itself is what lets it through.
    HttpManager::setCaFile(qs(TestHttpServer::selfSignedCertificatePath()));
    HttpRequest trusted;
    trusted.setUrl(qs(selfSigned.url("/x")));
    ReplyPtr reply = trusted.exec(Get, 0);
    EXPECT_EQ(reply->errorCode(), 0) << reply->errorString().toStdString();
    EXPECT_EQ(reply->data(), QByteArray("secret"));
}

struct ResumeCase
{
    const char* name;
    RangeMode range;
};

class HttpResume : public HttpTransfer, public ::testing::WithParamInterface<ResumeCase>
{
};

// Catches: a download that starts again from byte 0 instead of resuming, and
// (server ignoring Range) a download that can never complete, asks twice, or
// appends the whole resource behind the part that was already there.
TEST_P(HttpResume, DownloadCompletesAPartialFile)
{
    const std::string source = payload(5000);
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    CannedResponse file{200, source, "application/octet-stream"};
    file.range = GetParam().range;
    server.setRoute("/file.bin", file);

    const QString target = path("file.bin");
    ASSERT_TRUE(writeAll(target, QByteArray::fromStdString(source.substr(0, 1000))));

    HttpRequest request;
    request.setUrl(qs(server.url("/file.bin")));
    request.setFilePath(target);
    ReplyPtr reply = request.exec(Download, 0);

    EXPECT_EQ(reply->errorCode(), 0) << reply->errorString().toStdString();
    EXPECT_EQ(reply->statusCode(), GetParam().range == RangeMode::Honour ? 206 : 200);
    EXPECT_TRUE(reply->data().isEmpty());
    EXPECT_EQ(readAll(target), QByteArray::fromStdString(source));
    // Asked for the rest; the whole resource that a server sends instead
    // replaces the file.
    const std::vector<RecordedRequest> seen = server.requests("/file.bin");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().header("Range"), "bytes=1000-");
}

INSTANTIATE_TEST_SUITE_P(Servers, HttpResume,
                         ::testing::Values(ResumeCase{"RangeHonoured", RangeMode::Honour},
                                           ResumeCase{"RangeIgnored", RangeMode::Ignore}),
                         [](const ::testing::TestParamInfo<ResumeCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Catches: an error page written into the file (appended to a partial one, or
// after emptying it) and reported as success, a 200 to a ranged request whose
// body is as long as the partial file taken for "already complete" (the stale
// bytes stay), and a 206 for other bytes than asked appended as if it fitted.
TEST_F(HttpTransfer, DownloadWritesOnlyTheFilesBytes)
{
    const QByteArray source = QByteArray::fromStdString(payload(3000));
    const QByteArray stale(3000, 's');
    const QByteArray partial = source.left(1000);
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/missing", CannedResponse{404, "<html>not found</html>", "text/html"});
    server.setRoute("/broken", CannedResponse{500, "<html>broken</html>", "text/html"});
    CannedResponse ignoring{200, source.toStdString(), "application/octet-stream"};
    ignoring.range = RangeMode::Ignore;
    server.setRoute("/ignores-range", ignoring);
    server.setRoute("/wrong-range", CannedResponse{206,
                                                   source.mid(1500).toStdString(),
                                                   "application/octet-stream",
                                                   {{"Content-Range", "bytes 1500-2999/3000"}}});
    const struct
    {
        const char* name;
        const char* path;
        QByteArray existing; // null: no file before the download
        int error;
        int status;
        QByteArray content; // the file afterwards
        size_t requests;
    } cases[] = {
        {"resume against 404", "/missing", partial, CURLE_HTTP_RETURNED_ERROR, 404, partial, 1},
        {"fresh download of 404", "/missing", QByteArray(), CURLE_HTTP_RETURNED_ERROR, 404, "", 1},
        {"resume against 500", "/broken", partial, CURLE_HTTP_RETURNED_ERROR, 500, partial, 1},
        {"200 as long as the stale file", "/ignores-range", stale, CURLE_OK, 200, source, 1},
        {"200 longer than the partial file", "/ignores-range", partial, CURLE_OK, 200, source, 1},
        // The retry from byte 0 gets the same wrong bytes and keeps none.
        {"206 for other bytes", "/wrong-range", partial, CURLE_RANGE_ERROR, 206, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        const QString target = path("target.bin");
        QFile::remove(target);
        if (!c.existing.isNull()) {
            ASSERT_TRUE(writeAll(target, c.existing));
        }
        HttpRequest request;
        request.setUrl(qs(server.url(c.path)));
        request.setFilePath(target);
        ReplyPtr reply = request.exec(Download, 0);
        EXPECT_EQ(reply->errorCode(), c.error) << reply->errorString().toStdString();
        EXPECT_EQ(reply->statusCode(), c.status);
        EXPECT_EQ(reply->errorString().isEmpty(), c.error == CURLE_OK);
        EXPECT_EQ(readAll(target), c.content);
        const std::vector<RecordedRequest> seen = server.requests(c.path);
        ASSERT_EQ(seen.size(), c.requests);
        EXPECT_EQ(seen.front().header("Range"),
                  c.existing.isNull() ? "" : "bytes=" + std::to_string(c.existing.size()) + "-");
    }
}

// Catches: a fresh download that asks for a range, loses bytes, or reports
// no (or not the final) progress.
TEST_F(HttpTransfer, DownloadOfANewFileReportsProgress)
{
    const std::string source = payload(20000);
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/new.bin", CannedResponse{200, source, "application/octet-stream"});

    qlonglong lastCurrent = -1;
    qlonglong lastTotal = -1;
    HttpRequest download;
    download.setUrl(qs(server.url("/new.bin")));
    download.setFilePath(path("new.bin"));
    HttpManager::Instance()->start(1);
    ReplyPtr reply = download.exec(Download, 1);
    // Connected after exec() returned, as the callers do: the transfer must
    // not have started yet.
    QObject::connect(
        reply.get(), &HttpReply::progress, reply.get(),
        [&](qlonglong current, qlonglong total) {
            lastCurrent = current;
            lastTotal = total;
        },
        Qt::DirectConnection);
    QSignalSpy finished(reply.get(), &HttpReply::finished);
    ASSERT_TRUE(finished.wait(10000));
    HttpManager::Instance()->stop();

    EXPECT_EQ(reply->errorCode(), 0) << reply->errorString().toStdString();
    EXPECT_EQ(readAll(path("new.bin")), QByteArray::fromStdString(source));
    EXPECT_TRUE(server.lastRequest().header("Range").empty());
    EXPECT_EQ(lastCurrent, static_cast<qlonglong>(source.size()));
    EXPECT_EQ(lastTotal, static_cast<qlonglong>(source.size()));
}

// Catches: a target that cannot be opened being reported as anything but
// libcurl's code 26 with its text, or a request sent anyway.
TEST_F(HttpTransfer, DownloadToAnUnopenablePathFailsWith26)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/file.bin", CannedResponse{200, "data"});
    for (const QString& target : {path("missing/folder/file.bin"), m_dir.path()}) {
        HttpRequest request;
        request.setUrl(qs(server.url("/file.bin")));
        request.setFilePath(target);
        ReplyPtr reply = request.exec(Download, 0);
        EXPECT_EQ(reply->errorCode(), 26) << target.toStdString();
        EXPECT_EQ(reply->errorString(), "Failed to open/read local data from file/application");
        EXPECT_EQ(reply->statusCode(), 0);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// Catches: a missing file that still sends a (half) form, or the wrong code.
TEST_F(HttpTransfer, UploadKindsRefuseMissingFiles)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    const QString missing = path("no-such-file.txt");
    const struct
    {
        const char* name;
        int kind;
        const char* text;
    } cases[] = {
        {"Put", Put, "Failed to open/read local data from file/application"},
        {"UploadForm", UploadForm, "Failed to open/read local data from file/application"},
        {"UploadFile", UploadFile, "Failed to open/read local data from file/application"},
        {"Multipart", Multipart, "check File not found or not readable"},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.setUrl(qs(server.url("/up")));
        request.setFilePath(missing);
        request.appendFile("file", missing);
        request.appendFormData("a", "b");
        ReplyPtr reply = request.exec(c.kind, 0);
        EXPECT_EQ(reply->errorCode(), 26) << c.name;
        EXPECT_EQ(reply->errorString(), c.text) << c.name;
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// Catches: form fields in the wrong order or with the wrong names, file
// contents not sent, values not sent as UTF-8, PUT not sending the file as
// its body.
TEST_F(HttpTransfer, UploadsArriveAsTheServerExpects)
{
    RawHttpRecorder server;
    ASSERT_TRUE(server.start());
    const QByteArray contents("first line\nsecond line\n");
    const QString sendFile = path("report.txt");
    ASSERT_TRUE(writeAll(sendFile, contents));
    const QString other = path("other.bin");
    ASSERT_TRUE(writeAll(other, QByteArray("\x01\x02\x03", 3)));
    const std::string fileNameUtf8 = QString::fromUtf8("报告.txt").toUtf8().toStdString();
    const std::string titleUtf8 = QString::fromUtf8("标题").toUtf8().toStdString();

    const struct
    {
        const char* name;
        int kind;
        std::function<void(HttpRequest&)> prepare;
        const char* method;
        // Pieces the body must hold, in this order.
        std::vector<std::string> pieces;
    } cases[] = {
        {"UploadForm",
         UploadForm,
         [&](HttpRequest& r) {
             r.setFilePath(sendFile);
             r.setUploadForm(sendFile, QString::fromUtf8("报告.txt"), "/remote/dir");
         },
         "POST",
         {"name=\"sendfile\"; filename=\"report.txt\"", contents.toStdString(),
          "name=\"filename\"\r\n\r\n" + fileNameUtf8, "name=\"path\"\r\n\r\n/remote/dir",
          "name=\"submit\"\r\n\r\nsend"}},
        {"UploadFile",
         UploadFile,
         [&](HttpRequest& r) {
             r.setFilePath(sendFile);
             r.setUploadFile(sendFile, "attachment");
         },
         "POST",
         {"name=\"attachment\"; filename=\"report.txt\"\r\n", contents.toStdString()}},
        {"Multipart",
         Multipart,
         [&](HttpRequest& r) {
             r.appendFormData("title", QString::fromUtf8("标题"));
             r.appendFormData("n", "2");
             r.appendFile("doc", sendFile);
             r.appendFile("blob", other);
         },
         "POST",
         {"name=\"title\"\r\n\r\n" + titleUtf8, "name=\"n\"\r\n\r\n2",
          "name=\"doc\"; filename=\"report.txt\"", contents.toStdString(),
          "name=\"blob\"; filename=\"other.bin\"", std::string("\x01\x02\x03", 3)}},
        {"Put", Put, [&](HttpRequest& r) { r.setFilePath(sendFile); }, "PUT", {contents.toStdString()}},
    };
    size_t seenCount = 0;
    for (const auto& c : cases) {
        HttpRequest request;
        request.setUrl(qs(server.url("/up")));
        c.prepare(request);
        ReplyPtr reply = request.exec(c.kind, 0);
        EXPECT_EQ(reply->errorCode(), 0) << c.name << ": " << reply->errorString().toStdString();
        EXPECT_EQ(reply->statusCode(), 200) << c.name;
        EXPECT_EQ(reply->data(), QByteArray("stored")) << c.name;
        const std::vector<RawRequest> seen = server.requests();
        ASSERT_EQ(seen.size(), ++seenCount) << c.name;
        const RawRequest& last = seen.back();
        EXPECT_EQ(last.method, c.method) << c.name;
        if (c.kind == Put) {
            EXPECT_EQ(last.body, contents.toStdString());
            continue;
        }
        EXPECT_NE(last.header("Content-Type").find("multipart/form-data"), std::string::npos) << c.name;
        size_t from = 0;
        for (const std::string& piece : c.pieces) {
            const size_t at = last.body.find(piece, from);
            ASSERT_NE(at, std::string::npos) << c.name << ": missing or out of order: " << piece << "\n"
                                             << last.body;
            from = at + piece.size();
        }
    }
}

// Catches: an async value other than 0 and 1 leaving a reply that never
// finishes (its receivers would wait for good), or sending anything.
TEST_F(HttpTransfer, UnknownAsyncValueFinishesWithAnError)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    for (int async : {2, -1}) {
        HttpRequest request;
        request.setUrl(qs(server.url("/x")));
        ReplyPtr reply = request.exec(Get, async);
        EXPECT_TRUE(reply->isFinished()) << async;
        EXPECT_EQ(reply->errorCode(), CURLE_BAD_FUNCTION_ARGUMENT) << async;
        EXPECT_FALSE(reply->errorString().isEmpty()) << async;
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// Catches: a synchronous reply that is not finished when exec returns, or
// that announces finished() again later.
TEST_F(HttpTransfer, SynchronousReplyIsFinishedOnReturn)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/x", CannedResponse{200, "x"});
    HttpRequest request;
    request.setUrl(qs(server.url("/x")));
    ReplyPtr reply = request.exec(Get, 0);
    EXPECT_TRUE(reply->isFinished());
    QSignalSpy late(reply.get(), &HttpReply::finished);
    QCoreApplication::processEvents();
    EXPECT_EQ(late.count(), 0);
}

} // namespace
