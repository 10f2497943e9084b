#pragma once

// An HTTP or HTTPS server inside the test process, on 127.0.0.1 and a free
// port, with canned answers per path and a record of every request.
//
//     testhttp::TestHttpServer server;                  // or (Scheme::Https)
//     ASSERT_TRUE(server.start());
//     server.setRoute("/api/x", {200, R"({"code":0})", "application/json"});
//     server.setRoute("/file", [&](const testhttp::RecordedRequest& req) {
//         testhttp::CannedResponse r{200, payload};
//         r.range = testhttp::RangeMode::Honour;       // 206 / 416 for Range requests
//         if (req.header("Range").empty()) r.stallAfter = 100;
//         return r;
//     });
//     ... talk to server.url("/api/x?a=1") ...
//     EXPECT_EQ(server.lastRequest().query, "a=1");
//
// Unknown paths answer 404. Bodies go out as given, never compressed on the
// fly whatever the client accepts: a route that wants a compressed answer
// hands in the compressed bytes with their Content-Encoding. HTTPS servers
// present a certificate for 127.0.0.1 and localhost from a private CA that is
// made once per test process with the openssl tool; clients trust it through
// caCertificatePath(). The server runs on its own threads, so a test may
// block its main thread in a transfer. stop() (also the destructor) ends
// delays and stalls at once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testhttp {

struct Header
{
    std::string name;
    std::string value;
};

// One part of a multipart/form-data body.
struct FormPart
{
    std::string name;
    std::string filename;    // empty for a plain field
    std::string contentType; // empty when the part names none
    std::string data;
};

struct RecordedRequest
{
    std::string method; // "GET", "HEAD", "POST", ...
    std::string target; // the request line's target: "/path?query", still percent-encoded
    std::string path;   // target before '?'
    std::string query;  // target after the first '?', empty when there is none
    std::vector<Header> headers;
    std::string body; // the raw body bytes; empty for multipart/form-data, see parts
    std::vector<FormPart> parts;

    // First value of the header, found without regard to case; "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

enum class RangeMode {
    Ignore, // a Range header changes nothing: status and whole body as canned
    Honour  // for a 200 answer: "bytes=a-" / "bytes=a-b" gives 206 and that slice, a start
            // at or past the end gives 416 with "Content-Range: bytes */<size>"
};

struct CannedResponse
{
    CannedResponse() = default;
    CannedResponse(int code, std::string text = {}, std::string type = "text/plain",
                   std::vector<Header> extra = {})
        : status(code), body(std::move(text)), contentType(std::move(type)), headers(std::move(extra))
    {
    }

    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<Header> headers;
    // Wait this long before answering at all (no status line yet).
    std::chrono::milliseconds delay{0};
    // Send this many body bytes, then nothing until releaseStalls(), stop() or
    // stallFor has passed; then the rest. The status line and headers (with the
    // full Content-Length) have been sent by then.
    long long stallAfter = -1;
    std::chrono::milliseconds stallFor = std::chrono::hours(1);
    // Send this many body bytes and close the connection (a truncated body).
    long long closeAfter = -1;
    RangeMode range = RangeMode::Ignore;
};

// Computes the answer for one request; runs on a server thread.
using Handler = std::function<CannedResponse(const RecordedRequest&)>;

enum class Scheme {
    Http,
    Https,          // certificate for 127.0.0.1 and localhost from the test CA
    HttpsOtherName, // certificate from the test CA that names only "other.invalid"
    HttpsSelfSigned // a self-signed certificate for 127.0.0.1 and localhost, no CA behind it
};

class TestHttpServer
{
public:
    explicit TestHttpServer(Scheme scheme = Scheme::Http);
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Listens on 127.0.0.1 with a port the system chooses. False (with
    // errorString()) when the socket or the TLS credentials could not be made.
    bool start();
    void stop();
    std::string errorString() const;

    int port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string baseUrl() const;
    // baseUrl() + pathAndQuery (which starts with '/').
    std::string url(const std::string& pathAndQuery) const;

    // Answer for every method on this path (compared with the target before
    // '?', still percent-encoded). A later call replaces an earlier one.
    void setRoute(const std::string& path, CannedResponse response);
    void setRoute(const std::string& path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    std::size_t requestCount() const;
    // The latest request; an empty record when there is none.
    RecordedRequest lastRequest() const;
    void clearRequests();
    // Waits until at least count requests have been recorded.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Lets every stalled answer go on.
    void releaseStalls();

    // PEM file of the private CA behind the HTTPS servers ("" when it could
    // not be made); the same for every server of this process.
    static std::string caCertificatePath();
    // PEM file of the self-signed certificate of Scheme::HttpsSelfSigned, the
    // only file that makes a client trust such a server.
    static std::string selfSignedCertificatePath();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace testhttp
