/*
 * Runs a cpp-httplib server on a loopback port with its own listen thread and worker pool, and
 * sends every request, whatever its method, through Impl::handle. handle records the request,
 * wakes waiters, asks the route's handler or makes a 404, then applies the delay, the Range slice
 * and the stall and close limits while the body streams out through a content provider. One mutex
 * and condition variable are shared by request threads and test threads: records, routes,
 * stallGeneration and stopping live under them, and one notify serves both waitForRequests and
 * stalled answers. HTTPS credentials are made once per process by running openssl into a temporary
 * folder.
 */
#include "TestHttpServer.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace testhttp {

namespace {

bool sameText(const std::string& a, const std::string& b)
{
    // Lowers each byte through unsigned char before comparing, so "Content-Length" matches
    // "content-length"; strings of different length never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// --- TLS credentials --------------------------------------------------------

struct Credentials
{
    // An empty caCert marks failed credentials; the other paths are filled only after every
    // openssl step succeeded, and error keeps the message of the step that failed.
    std::string caCert;
    std::string serverCert;
    std::string serverKey;
    std::string otherCert;
    std::string otherKey;
    std::string selfCert;
    std::string selfKey;
    std::string error;
};

bool runOpenssl(const QStringList& args, std::string& error)
{
    QProcess process;
    // Output and errors are merged so that a failure message carries everything openssl printed;
    // it gets up to 10 s to start and 30 s to finish, and a crash or a nonzero exit also counts as
    // failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForStarted(10000)) {
        error = "cannot start openssl";
        return false;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = "openssl " + args.join(' ').toStdString() + ": " + process.readAll().toStdString();
        return false;
    }
    return true;
}

bool writeText(const std::string& path, const std::string& text)
{
    // Truncates any earlier content; the result is whether the stream is still good after the
    // flush.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// A leaf certificate for the given subjectAltName, signed by the test CA.
bool makeLeaf(const std::string& dir, const std::string& name, const std::string& altNames, Credentials& c)
{
    const std::string ext = dir + "/" + name + ".ext";
    // The extension file gives the leaf its subjectAltName, marks it as no CA and limits it to
    // server authentication; openssl reads it through -extfile.
    if (!writeText(ext, "subjectAltName=" + altNames +
                            "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                            "extendedKeyUsage=serverAuth\n")) {
        c.error = "cannot write " + ext;
        return false;
    }
    const QString q = QString::fromStdString(dir) + '/' + QString::fromStdString(name);
    // A new P-256 key and signing request first, then the CA signs it; && stops at the first
    // failure with its message in c.error. Serial 2 goes to "server" and 3 to any other name, so
    // the two leaves of one CA differ.
    return runOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", q + ".key", "-out", q + ".csr", "-subj",
                       "/CN=" + QString::fromStdString(name)},
                      c.error) &&
           runOpenssl({"x509", "-req", "-in", q + ".csr", "-CA", QString::fromStdString(c.caCert), "-CAkey",
                       QString::fromStdString(dir) + "/ca.key", "-set_serial", name == "server" ? "2" : "3",
                       "-days", "3", "-out", q + ".pem", "-extfile", q + ".ext"},
                      c.error);
}

Credentials makeCredentials()
{
    Credentials c;
    const char* tmp = std::getenv("TMPDIR");
    // The folder sits below TMPDIR, or /tmp when that is unset or empty; every certificate made
    // here is valid for three days.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/testhttp-ca-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        c.error = "cannot create a folder for the test CA";
        return c;
    }
    const std::string dir = pattern;
    const QString qdir = QString::fromStdString(dir);
    c.caCert = dir + "/ca.pem";
    if (!runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", qdir + "/ca.key", "-out", qdir + "/ca.pem", "-days", "3", "-subj",
                     "/CN=Torvane Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"},
                    c.error) ||
        !makeLeaf(dir, "server", "IP:127.0.0.1,DNS:localhost", c) ||
        !makeLeaf(dir, "other", "DNS:other.invalid", c) ||
        !runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", qdir + "/self.key", "-out", qdir + "/self.pem", "-days", "3", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                    c.error)) {
        // Clearing caCert is the failure signal that start() and the static path getters check.
        c.caCert.clear();
        return c;
    }
    c.serverCert = dir + "/server.pem";
    c.serverKey = dir + "/server.key";
    c.otherCert = dir + "/other.pem";
    c.otherKey = dir + "/other.key";
    c.selfCert = dir + "/self.pem";
    c.selfKey = dir + "/self.key";
    return c;
}

const Credentials& credentials()
{
    // A function-local static: the first caller runs openssl, and later callers on any thread
    // share that result, a failed one included; nothing retries.
    static const Credentials c = makeCredentials();
    return c;
}

// --- Range ------------------------------------------------------------------

// "bytes=a-" or "bytes=a-b" (one range, as download clients send it).
bool parseRange(const std::string& header, long long& first, long long& last)
{
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string ranges = header.substr(prefix.size());
    const auto dash = ranges.find('-');
    // Rejects the suffix form "bytes=-5" and any list with a comma, so such requests get the whole
    // body.
    if (dash == std::string::npos || dash == 0 || ranges.find(',') != std::string::npos) {
        return false;
    }
    try {
        first = std::stoll(ranges.substr(0, dash));
        // "bytes=100-" gives first 100 and last -1 for an open end; "bytes=10-19" gives 10 and 19.
        last = dash + 1 < ranges.size() ? std::stoll(ranges.substr(dash + 1)) : -1;
    } catch (const std::exception&) {
        return false;
    }
    // A reversed range such as "bytes=5-2" fails here and is answered like no Range at all.
    return first >= 0 && (last < 0 || last >= first);
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    // Scans in recorded order, so with a repeated header the first copy wins.
    for (const auto& h : headers) {
        if (sameText(h.name, name)) {
            return h.value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Header& h) { return sameText(h.name, name); });
}

struct TestHttpServer::Impl
{
    explicit Impl(Scheme s) : scheme(s) {}

    void handle(const httplib::Request& req, httplib::Response& res, std::string body,
                std::vector<FormPart> parts = {});
    // Waits until the deadline, a stall release (when generation is given) or stop.
    // True when the wait ended by release or time, false on stop.
    bool wait(std::chrono::milliseconds duration, const unsigned* generation);

    Scheme scheme;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::string error;

    // Guards routes, records, stallGeneration and stopping; cond is notified on every new record,
    // on releaseStalls() and on stop().
    mutable std::mutex mutex;
    mutable std::condition_variable cond;
    std::map<std::string, Handler> routes;
    std::vector<RecordedRequest> records;
    // Each releaseStalls() raises it by one; a stall ends once it differs from the value seen when
    // its request arrived.
    unsigned stallGeneration = 0;
    bool stopping = false;
};

bool TestHttpServer::Impl::wait(std::chrono::milliseconds duration, const unsigned* generation)
{
    std::unique_lock<std::mutex> lock(mutex);
    // With a null generation only stop or the timeout ends the wait, as for delays. With one, a
    // release made after the request arrived but before the stall began ends the stall at once,
    // because the predicate already holds.
    const unsigned start = generation ? *generation : 0;
    cond.wait_for(lock, duration, [&] { return stopping || (generation && stallGeneration != start); });
    return !stopping;
}

void TestHttpServer::Impl::handle(const httplib::Request& req, httplib::Response& res, std::string body,
                                  std::vector<FormPart> parts)
{
    RecordedRequest record;
    record.method = req.method;
    record.target = req.target;
    const auto mark = req.target.find('?');
    // The split is at the first '?': "/a?b=1?c" gives path "/a" and query "b=1?c".
    record.path = req.target.substr(0, mark);
    record.query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
    for (const auto& h : req.headers) {
        record.headers.push_back({h.first, h.second});
    }
    record.body = std::move(body);
    record.parts = std::move(parts);

    Handler handler;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The record is stored before the handler runs, so waitForRequests sees a request whose
        // answer is still delayed or stalled.
        records.push_back(record);
        const auto it = routes.find(record.path);
        if (it != routes.end()) {
            handler = it->second;
        }
        // Read under the same lock as the record, so a releaseStalls() made after the test saw
        // this request also releases this answer's stall.
        generation = stallGeneration;
    }
    cond.notify_all();

    CannedResponse answer;
    // The handler runs outside the lock, so it may call setRoute() or requests() without
    // deadlocking.
    if (handler) {
        answer = handler(record);
    } else {
        answer.status = 404;
        answer.body = "not found";
    }
    if (answer.delay.count() > 0 && !wait(answer.delay, nullptr)) {
        // A stop during the delay answers 503 with no body.
        res.status = 503;
        return;
    }

    // The library would cut the body to the requested range by itself; this
    // server decides per route whether ranges count. The request object is the
    // library's own non-const local, handed to handlers as const.
    const_cast<httplib::Request&>(req).ranges.clear();

    std::string content = std::move(answer.body);
    res.status = answer.status;
    for (const auto& h : answer.headers) {
        res.set_header(h.name, h.value);
    }
    long long first = 0;
    long long last = -1;
    const long long size = static_cast<long long>(content.size());
    // Only a 200 answer of an Honour route takes a Range; one that fails to parse leaves status
    // 200 and the whole body.
    if (answer.range == RangeMode::Honour && answer.status == 200 && req.has_header("Range") &&
        parseRange(req.get_header_value("Range"), first, last)) {
        if (first >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            content.clear();
        } else {
            last = last < 0 || last >= size ? size - 1 : last;
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                "/" + std::to_string(size));
            content = content.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
        }
    }

    // An empty body, a 416 included, skips the provider, so stallAfter and closeAfter have no
    // effect on it.
    if (content.empty()) {
        res.set_content(content, answer.contentType.c_str());
        return;
    }
    // A body given whole would be compressed by the library for every client
    // that accepts it (text types; brotli at its slowest setting costs a
    // large script most of a second), and compressed again when the route
    // compressed it itself. A body from a provider of known length goes out
    // as it is.
    auto data = std::make_shared<std::string>(std::move(content));
    // Shared by every call of this response's provider, so the stall happens once even if the
    // library calls again at the same offset.
    auto stalled = std::make_shared<bool>(false);
    const long long stallAt = answer.stallAfter;
    const long long closeAt = answer.closeAfter;
    const auto stallFor = answer.stallFor;
    res.set_content_provider(data->size(), answer.contentType,
                             [this, data, stalled, stallAt, closeAt, stallFor,
                              generation](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const long long at = static_cast<long long>(offset);
                                 // A stall at offset 0 holds the answer before any body byte is
                                 // written.
                                 if (at == stallAt && !*stalled) {
                                     *stalled = true;
                                     if (!wait(stallFor, &generation)) {
                                         return false;
                                     }
                                 }
                                 // Returning false ends the response and leaves the connection cut
                                 // short.
                                 if (closeAt >= 0 && at >= closeAt) {
                                     return false;
                                 }
                                 // With 1000 bytes and stallAfter 100, the call at offset 0 writes
                                 // at most 100 bytes, so the next call starts at 100 and stalls
                                 // there; closeAfter 50 clamps the first write to 50 and the call
                                 // at 50 returns false.
                                 long long end = at + static_cast<long long>(length);
                                 if (stallAt > at && !*stalled) {
                                     end = std::min(end, stallAt);
                                 }
                                 if (closeAt > at) {
                                     end = std::min(end, closeAt);
                                 }
                                 return sink.write(data->data() + offset, static_cast<size_t>(end - at));
                             });
}

TestHttpServer::TestHttpServer(Scheme scheme) : d(std::make_unique<Impl>(scheme)) {}

TestHttpServer::~TestHttpServer()
{
    // Stopping first ends every delay and stall, so no request thread waits on Impl while it is
    // destroyed.
    stop();
}

bool TestHttpServer::start()
{
    if (d->server) {
        // A second start() on a running server changes nothing.
        return true;
    }
    if (d->scheme == Scheme::Http) {
        d->server = std::make_unique<httplib::Server>();
    } else {
        const Credentials& c = credentials();
        if (c.caCert.empty()) {
            d->error = c.error;
            return false;
        }
        // Https and any other TLS scheme not named here use the "server" leaf.
        const std::string& cert = d->scheme == Scheme::HttpsOtherName    ? c.otherCert
                                  : d->scheme == Scheme::HttpsSelfSigned ? c.selfCert
                                                                         : c.serverCert;
        const std::string& key = d->scheme == Scheme::HttpsOtherName    ? c.otherKey
                                 : d->scheme == Scheme::HttpsSelfSigned ? c.selfKey
                                                                        : c.serverKey;
        auto ssl = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        // False when the library could not load the certificate or key files.
        if (!ssl->is_valid()) {
            d->error = "the TLS server could not load its certificate";
            return false;
        }
        d->server = std::move(ssl);
    }
    httplib::Server& s = *d->server;
    // Stalled answers each hold a thread until released.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Lets a client reuse one connection for practically any number of requests.
    s.set_keep_alive_max_count(1000000);
    // Idle keep-alive connections hold a thread; stop() waits for them.
    s.set_keep_alive_timeout(1);
    s.set_tcp_nodelay(true);
    Impl* impl = d.get();
    const auto plain = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res, {});
    };
    const auto withBody = [impl](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
        std::string body;
        std::vector<FormPart> parts;
        // The library hands multipart bodies over only part by part.
        if (req.is_multipart_form_data()) {
            reader(
                [&parts](const httplib::MultipartFormData& part) {
                    parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&parts](const char* data, size_t length) {
                    parts.back().data.append(data, length);
                    return true;
                });
        } else {
            reader([&body](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
        }
        impl->handle(req, res, std::move(body), std::move(parts));
    };
    // The regex matches every path, so routing is decided by handle's map, not by httplib.
    const std::string any = ".*";
    s.Get(any, plain);
    s.Options(any, plain);
    s.Post(any, httplib::Server::HandlerWithContentReader(withBody));
    s.Put(any, httplib::Server::HandlerWithContentReader(withBody));
    s.Patch(any, httplib::Server::HandlerWithContentReader(withBody));
    s.Delete(any, httplib::Server::HandlerWithContentReader(withBody));

    // bind_to_any_port yields the chosen port or a negative value on failure.
    d->port = s.bind_to_any_port("127.0.0.1");
    if (d->port <= 0) {
        d->error = "cannot listen on 127.0.0.1";
        d->server.reset();
        d->port = 0;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Clears the flag left by an earlier stop(), otherwise every wait of a restarted server
        // would end at once.
        d->stopping = false;
    }
    // The thread keeps only the Impl pointer; stop() joins it before the server is reset.
    d->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // httplib's stop() does nothing before the listen loop runs, and the loop
    // then never ends: a server stopped right after start() would hang.
    for (int waited = 0; !s.is_running() && waited < 5000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void TestHttpServer::stop()
{
    // A stop() before start() or after another stop() does nothing.
    if (!d->server) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Raised and notified before the library's stop, so delays and stalls end instead of
        // waiting out their full time.
        d->stopping = true;
    }
    d->cond.notify_all();
    d->server->stop();
    if (d->thread.joinable()) {
        d->thread.join();
    }
    // Releasing the server lets a later start() bind a new port.
    d->server.reset();
}

std::string TestHttpServer::errorString() const
{
    return d->error;
}

int TestHttpServer::port() const
{
    return d->port;
}

std::string TestHttpServer::baseUrl() const
{
    // Before a successful start() the port part is 0.
    return std::string(d->scheme == Scheme::Http ? "http" : "https") +
           "://127.0.0.1:" + std::to_string(d->port);
}

std::string TestHttpServer::url(const std::string& pathAndQuery) const
{
    return baseUrl() + pathAndQuery;
}

void TestHttpServer::setRoute(const std::string& path, CannedResponse response)
{
    // The response is copied into the handler, so every request on the path gets the same canned
    // answer.
    setRoute(path, Handler([response](const RecordedRequest&) { return response; }));
}

void TestHttpServer::setRoute(const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->routes[path] = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Returns a copy taken under the lock, so it stays stable while requests keep arriving.
    return d->records;
}

std::vector<RecordedRequest> TestHttpServer::requests(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<RecordedRequest> out;
    std::copy_if(d->records.begin(), d->records.end(), std::back_inserter(out),
                 [&](const RecordedRequest& r) { return r.path == path; });
    return out;
}

std::size_t TestHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->records.size();
}

RecordedRequest TestHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A default-constructed record has empty method, path and body.
    return d->records.empty() ? RecordedRequest() : d->records.back();
}

void TestHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // waitForRequests compares against the size of records, so after clearing, counts start again
    // from zero.
    d->records.clear();
}

bool TestHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    // Returns at once when enough are recorded already, and false when the timeout passes first.
    return d->cond.wait_for(lock, timeout, [&] { return d->records.size() >= count; });
}

void TestHttpServer::releaseStalls()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Raising the generation ends every stall whose request arrived before this call.
        ++d->stallGeneration;
    }
    d->cond.notify_all();
}

std::string TestHttpServer::caCertificatePath()
{
    return credentials().caCert;
}

std::string TestHttpServer::selfSignedCertificatePath()
{
    const Credentials& c = credentials();
    // Empty whenever the credentials failed, matching caCertificatePath().
    return c.caCert.empty() ? std::string() : c.selfCert;
}

} // namespace testhttp
