// The test server itself: what later tests rely on when they use it.

#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <future>
#include <string>

using namespace std::chrono_literals;
using testhttp::CannedResponse;
using testhttp::RangeMode;
using testhttp::RecordedRequest;
using testhttp::Scheme;
using testhttp::TestHttpServer;

namespace {

// One transfer's outcome. `status` stays 0 when no response line arrived, and `headers` holds the
// raw header lines as received, each ending in CRLF.
struct Reply
{
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers;
};

// libcurl write and header callback. It appends `size * count` bytes to the std::string passed as
// user data and returns the same count, because any other value makes libcurl abort the transfer.
size_t append(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Per-request settings for `fetch`; an empty string means "not set". The header list is only
// borrowed, so the caller frees it after `fetch` returns.
struct Options
{
    std::string range;
    std::string post;
    bool isPost = false;
    std::string caFile;
    // Bounds every transfer, so a server that never answers fails the test instead of hanging it.
    long timeoutMs = 10000;
    curl_slist* headers = nullptr;
};

// Runs one blocking request on a fresh easy handle and always returns a Reply, with the curl code
// set even on failure. It sends a GET unless `isPost` is set.
Reply fetch(const std::string& url, const Options& o = {})
{
    Reply r;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
    // Keeps libcurl from using signals for its timeouts, which matters because `fetch` also runs
    // on `std::async` threads below.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, o.timeoutMs);
    // For example, "4-" makes curl ask for bytes 4 to the end of the body.
    if (!o.range.empty()) {
        curl_easy_setopt(curl, CURLOPT_RANGE, o.range.c_str());
    }
    if (o.isPost) {
        // An explicit size sends the bytes exactly as given; setting POSTFIELDS is also what turns
        // the request into a POST.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, o.post.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(o.post.size()));
    }
    if (!o.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, o.caFile.c_str());
    }
    if (o.headers) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, o.headers);
    }
    r.code = curl_easy_perform(curl);
    // Read even after an error, so a cut or timed-out transfer still reports the status it
    // received.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(curl);
    return r;
}

// Each TEST_F gets a fresh server started in SetUp. A failed start stops that test and prints the
// server's error text.
class TestHttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.errorString(); }
    TestHttpServer server;
};

// Fault: canned status, body or headers not delivered as set.
TEST_F(TestHttpServerTest, AnswersWithCannedStatusBodyAndHeaders)
{
    server.setRoute("/teapot", CannedResponse{418, "short and stout", "text/x-tea", {{"X-Pot", "yes"}}});
    const Reply r = fetch(server.url("/teapot"));
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 418);
    EXPECT_EQ(r.body, "short and stout");
    // Headers are matched as raw text, so the server must write exactly "Name: value".
    EXPECT_NE(r.headers.find("X-Pot: yes"), std::string::npos);
    EXPECT_NE(r.headers.find("Content-Type: text/x-tea"), std::string::npos);
}

// Fault: an unrouted path answered as if it existed.
TEST_F(TestHttpServerTest, UnknownPathIs404)
{
    EXPECT_EQ(fetch(server.url("/nowhere")).status, 404);
}

// Fault: the record loses the raw query, a header, the method or the body.
TEST_F(TestHttpServerTest, RecordsMethodTargetHeadersAndBody)
{
    // A default response is enough here, because only the recorded request is checked.
    server.setRoute("/p", CannedResponse{});
    Options o;
    o.isPost = true;
    // The percent escapes and the encoded `&` (%26) in the query and body show whether the record
    // keeps them raw rather than decoded.
    o.post = "x=1&y=%20";
    // Sent as "K:v" and looked up below as "k" and "CONTENT-LENGTH", so header names must match
    // case-insensitively.
    o.headers = curl_slist_append(nullptr, "K:v");
    fetch(server.url("/p?a=x%20y&b=%26"), o);
    curl_slist_free_all(o.headers);
    // ASSERT so that `lastRequest` is never read when nothing was recorded.
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/p");
    EXPECT_EQ(r.query, "a=x%20y&b=%26");
    EXPECT_EQ(r.target, "/p?a=x%20y&b=%26");
    EXPECT_EQ(r.header("k"), "v");
    EXPECT_TRUE(r.hasHeader("CONTENT-LENGTH"));
    EXPECT_FALSE(r.hasHeader("X-Absent"));
    EXPECT_EQ(r.body, "x=1&y=%20");
    // `requests(path)` filters the record by path: one hit for /p and none for /q.
    EXPECT_EQ(server.requests("/p").size(), 1u);
    EXPECT_TRUE(server.requests("/q").empty());
}

// Fault: multipart uploads or chunked bodies lost from the record.
TEST_F(TestHttpServerTest, RecordsMultipartPartsAndChunkedBodies)
{
    server.setRoute("/up", CannedResponse{200, "ok"});
    CURL* curl = curl_easy_init();
    // A form with one plain field and one file part that has a file name and a content type.
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* field = curl_mime_addpart(mime);
    curl_mime_name(field, "token");
    curl_mime_data(field, "abc", CURL_ZERO_TERMINATED);
    curl_mimepart* file = curl_mime_addpart(mime);
    curl_mime_name(file, "file");
    curl_mime_filename(file, "a.txt");
    curl_mime_type(file, "text/plain");
    curl_mime_data(file, "line1\nline2", CURL_ZERO_TERMINATED);
    std::string sink;
    curl_easy_setopt(curl, CURLOPT_URL, server.url("/up").c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    // Freed after the transfer; the reset below also clears the handle's pointer to it.
    curl_mime_free(mime);

    // State for the read callback: the bytes to send and how many have been sent so far.
    struct Upload
    {
        std::string data = "chunked payload";
        size_t offset = 0;
    } upload;
    // The reset drops the form options. With UPLOAD set, curl sends a PUT, and the
    // Transfer-Encoding header makes it send the body in chunks because no size is given.
    curl_easy_reset(curl);
    curl_slist* chunked = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
    curl_easy_setopt(curl, CURLOPT_URL, server.url("/up").c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, chunked);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(
        curl, CURLOPT_READFUNCTION, +[](char* out, size_t size, size_t count, void* data) {
            auto* u = static_cast<Upload*>(data);
            const size_t n = std::min(size * count, u->data.size() - u->offset);
            u->data.copy(out, n, u->offset);
            u->offset += n;
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_slist_free_all(chunked);
    curl_easy_cleanup(curl);

    // The requests are recorded in order. The form is expected as parts with an empty body, and
    // the chunked PUT as a reassembled body with no parts.
    const auto seen = server.requests("/up");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_TRUE(seen[0].body.empty());
    ASSERT_EQ(seen[0].parts.size(), 2u);
    EXPECT_EQ(seen[0].parts[0].name, "token");
    EXPECT_EQ(seen[0].parts[0].filename, "");
    EXPECT_EQ(seen[0].parts[0].data, "abc");
    EXPECT_EQ(seen[0].parts[1].name, "file");
    EXPECT_EQ(seen[0].parts[1].filename, "a.txt");
    EXPECT_EQ(seen[0].parts[1].contentType, "text/plain");
    EXPECT_EQ(seen[0].parts[1].data, "line1\nline2");
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].body, "chunked payload");
    EXPECT_TRUE(seen[1].parts.empty());
}

// Fault: Range served wrongly for resumable downloads (wrong slice, no 416,
// or ranges applied on a route that must ignore them).
TEST_F(TestHttpServerTest, RangeHonouredOrIgnoredPerRoute)
{
    // Only /honour opts in to ranges; /ignore keeps the default mode and must send the whole body.
    CannedResponse honour{200, "0123456789"};
    honour.range = RangeMode::Honour;
    server.setRoute("/honour", honour);
    server.setRoute("/ignore", CannedResponse{200, "0123456789"});
    const struct
    {
        const char* path;
        const char* range;
        long status;
        const char* body;
        const char* contentRange;
    } cases[] = {
        {"/honour", "4-", 206, "456789", "bytes 4-9/10"}, {"/honour", "2-3", 206, "23", "bytes 2-3/10"},
        {"/honour", "10-", 416, "", "bytes */10"},        {"/honour", "", 200, "0123456789", nullptr},
        {"/ignore", "4-", 200, "0123456789", nullptr},
    };
    for (const auto& c : cases) {
        Options o;
        o.range = c.range;
        const Reply r = fetch(server.url(c.path), o);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.range;
        EXPECT_EQ(r.body, c.body) << c.path << " " << c.range;
        if (c.contentRange) {
            EXPECT_NE(r.headers.find(std::string("Content-Range: ") + c.contentRange), std::string::npos)
                << r.headers;
        } else {
            EXPECT_EQ(r.headers.find("Content-Range"), std::string::npos) << r.headers;
        }
    }
}

// Fault: a stall that sends nothing at all, or never goes on after release.
TEST_F(TestHttpServerTest, StallSendsPrefixThenWaitsForRelease)
{
    CannedResponse stall{200, "abcdefgh"};
    stall.stallAfter = 3;
    server.setRoute("/stall", stall);

    // The 300 ms limit ends the first transfer while it is stalled; exactly the first 3 bytes must
    // have arrived.
    Options shortWait;
    shortWait.timeoutMs = 300;
    const Reply cut = fetch(server.url("/stall"), shortWait);
    EXPECT_EQ(cut.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(cut.body, "abc");

    // `waitForRequests(2, …)` counts the cut request too, so it returns once this second request
    // is recorded.
    auto pending = std::async(std::launch::async, [&] { return fetch(server.url("/stall")); });
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    // The stall begins after the request is recorded; keep releasing until the
    // transfer ends rather than guessing when it has started to wait.
    while (pending.wait_for(20ms) != std::future_status::ready) {
        server.releaseStalls();
    }
    const Reply whole = pending.get();
    EXPECT_EQ(whole.code, CURLE_OK);
    EXPECT_EQ(whole.body, "abcdefgh");
}

// Fault: text answers compressed on the fly for clients that accept it
// (brotli at its slowest setting takes a large script hundreds of
// milliseconds), or a body the route compressed itself compressed again.
TEST_F(TestHttpServerTest, NeverCompressesOnTheFly)
{
    // Builds at least 200000 bytes of varied text, so compressing it on the fly would take
    // noticeable time and change the bytes sent.
    std::string script;
    for (int i = 0; script.size() < 200000; ++i) {
        script += "var v" + std::to_string(i * 7919 % 100003) + " = " + std::to_string(i) + ";\n";
    }
    server.setRoute("/script.js", CannedResponse{200, script, "text/javascript"});
    // Plain text labelled gzip: it must come back byte-identical, with the route's own header sent
    // once.
    const std::string packed = "bytes the route compressed itself";
    server.setRoute("/packed.js",
                    CannedResponse{200, packed, "text/javascript", {{"Content-Encoding", "gzip"}}});
    const struct
    {
        const char* path;
        const char* accept;
        const std::string& body;
        const char* encoding;
    } cases[] = {
        {"/script.js", "Accept-Encoding: br", script, nullptr},
        {"/script.js", "Accept-Encoding: gzip", script, nullptr},
        {"/script.js", "Accept-Encoding: gzip, deflate, br", script, nullptr},
        {"/packed.js", "Accept-Encoding: gzip, deflate, br", packed, "Content-Encoding: gzip\r\n"},
    };
    for (const auto& c : cases) {
        Options o;
        o.headers = curl_slist_append(nullptr, c.accept);
        const Reply r = fetch(server.url(c.path), o);
        curl_slist_free_all(o.headers);
        EXPECT_EQ(r.status, 200) << c.path << " " << c.accept;
        // EXPECT_TRUE instead of EXPECT_EQ, so a failure prints only the size and not 200 KB of
        // body.
        EXPECT_TRUE(r.body == c.body) << c.path << " " << c.accept << ": " << r.body.size() << " bytes";
        std::size_t encodings = 0;
        // Counts every "Content-Encoding" in the raw headers, so a second encoding header added on
        // top of the route's one is caught.
        for (auto at = r.headers.find("Content-Encoding"); at != std::string::npos;
             at = r.headers.find("Content-Encoding", at + 1)) {
            ++encodings;
        }
        EXPECT_EQ(encodings, c.encoding ? 1u : 0u) << r.headers;
        if (c.encoding) {
            // The trailing CRLF pins the whole value, so "gzip, br" would not match.
            EXPECT_NE(r.headers.find(c.encoding), std::string::npos) << r.headers;
        }
    }
}

// Fault: closeAfter sends the whole body, so clients never see a cut transfer.
TEST_F(TestHttpServerTest, CloseAfterCutsTheBody)
{
    // Five of eight bytes are expected. curl reports CURLE_PARTIAL_FILE when the connection closes
    // before the announced length arrives.
    CannedResponse cut{200, "abcdefgh"};
    cut.closeAfter = 5;
    server.setRoute("/cut", cut);
    const Reply r = fetch(server.url("/cut"));
    EXPECT_EQ(r.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(r.body, "abcde");
}

// Fault: stop() hangs behind a delayed or stalled answer.
TEST_F(TestHttpServerTest, StopEndsDelayedAndStalledAnswers)
{
    CannedResponse slow{200, "late"};
    // An hour-long delay and an unreleased stall: only `stop()` can end these answers.
    slow.delay = std::chrono::hours(1);
    server.setRoute("/slow", slow);
    CannedResponse stall{200, "abcdefgh"};
    stall.stallAfter = 2;
    server.setRoute("/stall", stall);
    auto a = std::async(std::launch::async, [&] { return fetch(server.url("/slow")); });
    auto b = std::async(std::launch::async, [&] { return fetch(server.url("/stall")); });
    // Both requests must be in progress before `stop()`, or the stop would race the connections.
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    server.stop();
    // Any outcome is accepted except the full body.
    EXPECT_NE(a.get().body, "late");
    EXPECT_NE(b.get().body, "abcdefgh");
}

// Fault: HTTPS credentials not trusted through the CA file, or trusted
// without it, or accepted for the wrong host name.
TEST(TestHttpsServerTest, CertificateVerifiesOnlyWithTheTestCa)
{
    // One server whose certificate should pass with the test CA, and one with the other-name
    // scheme, which is expected to fail verification.
    TestHttpServer good(Scheme::Https);
    TestHttpServer other(Scheme::HttpsOtherName);
    ASSERT_TRUE(good.start()) << good.errorString();
    ASSERT_TRUE(other.start()) << other.errorString();
    good.setRoute("/x", CannedResponse{200, "secure"});
    other.setRoute("/x", CannedResponse{200, "secure"});
    ASSERT_FALSE(TestHttpServer::caCertificatePath().empty());
    EXPECT_EQ(good.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

    Options trusted;
    trusted.caFile = TestHttpServer::caCertificatePath();
    const Reply ok = fetch(good.url("/x"), trusted);
    EXPECT_EQ(ok.code, CURLE_OK);
    EXPECT_EQ(ok.body, "secure");
    // The same server reached as "localhost" must also verify, so the certificate is expected to
    // cover both names.
    EXPECT_EQ(fetch("https://localhost:" + std::to_string(good.port()) + "/x", trusted).code, CURLE_OK);

    // Without the CA file, curl uses its default trust store, and verification must fail.
    EXPECT_EQ(fetch(good.url("/x")).code, CURLE_PEER_FAILED_VERIFICATION);
    // Even with the CA trusted, the other-name server must fail verification.
    EXPECT_EQ(fetch(other.url("/x"), trusted).code, CURLE_PEER_FAILED_VERIFICATION);
}

} // namespace
