// The account server program under load and attack for 60 s, started as a
// child process in development mode over TLS on 127.0.0.1:
// - 8 keep-alive TLS clients, with 1 % malformed requests (bad verifiers,
//   missing parameters, huge values, invalid UTF-8), from 127.0.0.1;
// - slow keep-alive requesters, a short valid request every 4.5 s on 8
//   connections each from 127.0.0.2 and 127.0.0.3;
// - slow readers, 1,000 pipelined GETs read 512 bytes every 4 s, on 8
//   connections from 127.0.0.5;
// - 50 slow-trickle connections, one header line every 2 s, from 127.0.0.6;
// - oversized header blocks (1 MiB of short lines) and chunked bodies
//   (1 MiB) in turn, from 127.0.0.7;
// - rounds of 16 simultaneous SMS requests and 16 simultaneous guesses of a
//   code, from 127.0.0.4 and 127.0.1.x.
// It checks that the server never ends, never answers 5xx, answers every
// malformed request and attack with the status or code its fault calls for,
// keeps the SMS limits (at most 5 guesses checked per code, 1 code per phone
// per 60 s, 10 per device per hour), that normal requests keep a p99 under
// 1 s while the slow peers try to hold every request thread, and that
// resident memory stays under 100 MiB and flat once the first 10 s are over.
// It prints the sizes of the database, its WAL and the request log (with
// its rotated files) at the end.
//
//   account_server_load [seconds] [clients]      (default 60 8)
//
// With --device-logins it measures instead what logins of one known device
// code leave behind: that many keep-alive TLS clients from 127.0.0.1 call
// api/login_device with one device code for that many seconds, then it
// prints the logins answered, the session rows and the size of the database
// (with its WAL) once the server has ended.
//
//   account_server_load --device-logins [seconds] [clients]   (default 30 8)
//
// Not a test: it takes a minute and the machine's whole attention.

#include "AccountProtocol.h"
#include "CSqliteStore.h"
#include "ServerUtil.h"

#include <httplib.h>

#include <sqlite3.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reports and visits the server keeps of each kind: low enough that the
// visit flood passes it within the run.
constexpr int kVisitRows = 10000;
// The request log's rotation size: low enough that the log rotates within
// the run.
constexpr int kLogMiB = 4;

std::string tempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/account-load-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

bool runScript(const std::string& dir)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::freopen("/dev/null", "w", stdout);
        ::execl(MAKE_DEV_CA_SCRIPT, MAKE_DEV_CA_SCRIPT, dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Resident set of a process in KiB, 0 when it is gone.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

struct Server
{
    pid_t pid = -1;
    int port = 0;
    std::string dir; // its database, log and seed
    std::string ca;  // the CA file that verifies it
};

Server startServer(const std::string& dir, const std::string& ca)
{
    std::ofstream(dir + "/seed.json")
        << R"({"products": [{"id": "torvane_win", "name": "Torvane", "scan_login_method": 0}],)"
        << R"( "links": [{"act": "home", "name": "*", "url": "https://example.com/"}]})";
    int out[2];
    if (::pipe(out) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const std::vector<std::string> args = {ACCOUNT_SERVER_PROGRAM,
                                           "--listen",
                                           "127.0.0.1",
                                           "--port",
                                           "0",
                                           "--db",
                                           dir + "/account.db",
                                           "--log",
                                           dir + "/requests.log",
                                           "--seed",
                                           dir + "/seed.json",
                                           "--tls-cert",
                                           ca + "/server.pem",
                                           "--tls-key",
                                           ca + "/server.key",
                                           "--threads",
                                           "16",
                                           "--report-rows",
                                           std::to_string(kVisitRows),
                                           "--log-max-mib",
                                           std::to_string(kLogMiB),
                                           "--dev"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    ::close(out[0]);
    const std::size_t colon = line.rfind(':');
    Server server;
    server.pid = pid;
    server.port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    return server;
}

// A fresh folder with the development CA, and the server started in it;
// port 0 (the reason said) when that failed.
Server launch()
{
    const std::string dir = tempDir();
    const std::string caDir = dir + "/ca";
    if (!runScript(caDir)) {
        std::cerr << "make-dev-ca.sh failed\n";
        return Server();
    }
    Server server = startServer(dir, caDir);
    server.dir = dir;
    server.ca = caDir + "/ca.pem";
    if (server.port <= 0) {
        std::cerr << "the server did not start\n";
    }
    return server;
}

std::unique_ptr<httplib::Client> client(int port, const std::string& caFile)
{
    auto c = std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(port));
    c->set_ca_cert_path(caFile.c_str());
    c->enable_server_certificate_verification(true);
    c->set_keep_alive(true);
    c->set_connection_timeout(5);
    c->set_read_timeout(10);
    return c;
}

int replyCode(const httplib::Result& r)
{
    Json::Value reply;
    if (!r || !asrv::parseJson(r->body, reply) || !reply.isObject() || !reply["code"].isInt()) {
        return -1;
    }
    return reply["code"].asInt();
}

int statusOf(const std::string& answer)
{
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// A TLS connection from a chosen loopback address, for what an HTTP client
// library would not send: trickled or oversized requests, and requests from
// addresses other than 127.0.0.1. The server's certificate is verified.
class RawTls
{
public:
    RawTls(SSL_CTX* ctx, int port, const char* source)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{15, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            return;
        }
        m_ssl = SSL_new(ctx);
        SSL_set_fd(m_ssl, m_fd);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), "127.0.0.1");
        SSL_set_verify(m_ssl, SSL_VERIFY_PEER, nullptr);
        m_ok = SSL_connect(m_ssl) == 1;
    }
    ~RawTls()
    {
        if (m_ssl) {
            SSL_free(m_ssl);
        }
        ::close(m_fd);
    }
    RawTls(const RawTls&) = delete;
    RawTls& operator=(const RawTls&) = delete;

    bool ok() const { return m_ok; }

    // Sends all of data; false when the server closed or refused it.
    bool send(const std::string& data)
    {
        std::size_t done = 0;
        while (m_ok && done < data.size()) {
            const int n = SSL_write(m_ssl, data.data() + done,
                                    static_cast<int>(std::min<std::size_t>(data.size() - done, 16384)));
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return m_ok;
    }
    // One answer read whole (by its Content-Length); its status, 0 when the
    // connection ended first.
    int answer()
    {
        std::string head;
        char c = 0;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!m_ok || SSL_read(m_ssl, &c, 1) != 1) {
                return 0;
            }
            head.push_back(c);
        }
        const std::size_t field = head.find("\r\nContent-Length: ");
        std::size_t length =
            field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 18, nullptr, 10);
        char buffer[4096];
        while (length > 0) {
            const int n = SSL_read(m_ssl, buffer, static_cast<int>(std::min(length, sizeof buffer)));
            if (n <= 0) {
                return 0;
            }
            length -= static_cast<std::size_t>(n);
        }
        return statusOf(head);
    }
    // Up to size bytes of what the server sent; false when it closed.
    bool readSome(std::size_t size)
    {
        std::string buffer(size, '\0');
        return m_ok && SSL_read(m_ssl, buffer.data(), static_cast<int>(size)) > 0;
    }
    // The whole answer up to the server's close (the requests ask for one).
    std::string receive()
    {
        std::string answer;
        char buffer[4096];
        int n = 0;
        while (m_ok && (n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        return answer;
    }

private:
    int m_fd = -1;
    SSL* m_ssl = nullptr;
    bool m_ok = false;
};

// The envelope of an answer read by RawTls; null when there is none.
Json::Value envelopeOf(const std::string& answer)
{
    Json::Value reply;
    const std::size_t body = answer.find("\r\n\r\n");
    if (body == std::string::npos || !asrv::parseJson(answer.substr(body + 4), reply)) {
        return Json::Value();
    }
    return reply;
}

// A device as the product's client presents itself.
struct Device
{
    std::string mac;
    std::string deviceCode;
    std::string ekey;
    std::string accessToken;
};

Device makeDevice(const std::string& serial)
{
    Device d;
    d.mac = proto::macCodeFromSerial(serial);
    d.deviceCode = asrv::sha256Hex(serial).substr(0, 32);
    d.ekey = proto::createEkey([](unsigned n) { return static_cast<unsigned>(asrv::randomBelow(n)); });
    d.accessToken = proto::createAccessToken(1765000000, d.mac);
    return d;
}

// One API request with its own parameters, the fixed ones and the fixed
// headers, asking the server to close after the answer.
std::string apiRequest(const std::string& method, const std::string& path, const asrv::ParamList& own,
                       const Device& d)
{
    asrv::ParamList params = own;
    const asrv::ParamList fixed = {{"mac_code", d.mac},
                                   {"os", "1"},
                                   {"source", "load"},
                                   {"device_code", d.deviceCode},
                                   {"source_soft_id", "torvane_win"},
                                   {"token", ""},
                                   {"api_version", "2"},
                                   {"ekey", d.ekey}};
    params.insert(params.end(), fixed.begin(), fixed.end());
    std::string query;
    for (const auto& [name, value] : params) {
        query += (query.empty() ? "" : "&") + name + "=" + asrv::percentEncode(value);
    }
    return method + " " + path + "?" + query +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nos: win\r\nsoft: torvane_win\r\naccessToken: " + d.accessToken +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Runs fn(i) for i in [0, count) on as many threads at once.
void atOnce(int count, const std::function<void(int)>& fn)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back(fn, i);
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

// One kind of malformed request and the answer it must get.
struct Malformed
{
    const char* name;
    int status; // HTTP status
    int code;   // envelope code, -1 when the reply has no envelope
    std::string target;
    httplib::Headers headers;
};

struct Counts
{
    std::atomic<long> good{0};
    std::atomic<long> attacks{0};        // oversized header blocks and bodies
    std::atomic<long> attacksRefused{0}; // answered 431 or 413
    std::atomic<long> trickled{0};       // slow connections made
    std::atomic<long> trickleRefused{0}; // closed at once: over the address's share
    std::atomic<long> trickleCutOff{0};  // of them ended by the server
    std::atomic<long> idleRequests{0};   // slow keep-alive requests answered
    std::atomic<long> idleConnections{0};
    std::atomic<long> idleEnded{0}; // of them ended by the server
    std::atomic<long> readerConnections{0};
    std::atomic<long> longestHoldMs{0}; // the longest a slow keep-alive connection lasted
    std::atomic<long> smsRounds{0};
    std::atomic<long> limitsBroken{0};
    std::atomic<long> malformed{0};
    std::atomic<long> wrongAnswer{0};
    std::atomic<long> serverErrors{0};
    std::atomic<long> transportErrors{0};
};

long fileBytes(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? long(info.st_size) : 0L;
}

// The rows of a table, -1 when the database cannot be read.
long rowCount(const std::string& db, const char* table)
{
    sqlite3* handle = nullptr;
    long rows = -1;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            rows = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return rows;
}

// Logins of one known device code from clients threads for seconds: what
// they leave in the database.
int deviceLogins(int seconds, int clients)
{
    const Server server = launch();
    if (server.port <= 0) {
        return 1;
    }
    const std::string& dir = server.dir;
    const std::string& ca = server.ca;
    const std::string target = "/api/login_device?curr_ver=1.0.0&device_id=Windows%2010&mac_code="
                               "0123456789ABCDEF0123456789ABCDEF&os=1&soft_id=torvane_win&source=load";
    std::atomic<bool> stop{false};
    std::atomic<long> ok{0};
    std::atomic<long> other{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> workers;
    const std::string db = dir + "/account.db";
    long dbPeak = 0;
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < clients; ++t) {
        workers.emplace_back([&] {
            auto c = client(server.port, ca);
            while (!stop) {
                const httplib::Result r = c->Post(target.c_str(), "", "application/x-www-form-urlencoded");
                if (!r) {
                    ++failed;
                    c = client(server.port, ca);
                } else if (r->status == 200 && replyCode(r) == 0) {
                    ++ok;
                } else {
                    ++other;
                }
            }
        });
    }
    for (int s = 1; s <= seconds; ++s) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        dbPeak = std::max(dbPeak, fileBytes(db) + fileBytes(db + "-wal"));
    }
    stop = true;
    for (std::thread& w : workers) {
        w.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    int status = 0;
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, &status, 0);
    const long sessions = rowCount(db, "sessions");
    const long bytes = fileBytes(db) + fileBytes(db + "-wal");
    std::printf("%d clients, %.0f s: %ld logins answered 200 code 0 (%.0f/s), %ld other answers, %ld "
                "transport errors\n",
                clients, elapsed, ok.load(), double(ok) / elapsed, other.load(), failed.load());
    std::printf("summary: device logins | one device code, %d clients %.0f s, %ld logins, %ld session rows, "
                "database %.2f MB once the server ended (with its WAL at most %.2f MB while it ran)\n",
                clients, elapsed, ok.load(), sessions, double(bytes) / 1e6, double(dbPeak) / 1e6);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--device-logins") {
        const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
        const int clients = argc > 3 ? std::atoi(argv[3]) : 8;
        if (seconds < 1 || clients < 1) {
            std::cerr << "usage: account_server_load --device-logins [seconds] [clients]\n";
            return 2;
        }
        std::signal(SIGPIPE, SIG_IGN);
        return deviceLogins(seconds, clients);
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
    if (seconds < 11 || clients < 1) {
        std::cerr << "usage: account_server_load [seconds > 10] [clients]\n";
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const Server server = launch();
    if (server.port <= 0) {
        return 1;
    }
    const std::string& dir = server.dir;
    const std::string& ca = server.ca;

    // A device session, as a client gets it.
    const std::string mac = proto::macCodeFromSerial("load-disk");
    const std::string deviceCode = "0123456789ABCDEF0123456789ABCDEF";
    const std::string ekey =
        proto::createEkey([](unsigned n) { return static_cast<unsigned>(asrv::randomBelow(n)); });
    const std::string token = proto::createAccessToken(1765000000, mac);
    const httplib::Headers headers = {
        {"os", "win"}, {"version", "1.0.0"}, {"soft", "torvane_win"}, {"accessToken", token}};
    auto login = client(server.port, ca);
    const httplib::Result device =
        login->Post(("/api/login_device?curr_ver=1.0.0&device_id=Windows%2010&mac_code=" + deviceCode +
                     "&os=1&soft_id=torvane_win&source=load")
                        .c_str(),
                    "", "application/x-www-form-urlencoded");
    Json::Value reply;
    if (!device || !asrv::parseJson(device->body, reply) || reply["data"]["token"].asString().empty()) {
        std::cerr << "device login failed\n";
        ::kill(server.pid, SIGKILL);
        return 1;
    }
    const std::string session = reply["data"]["token"].asString();
    // Its connection would count against 127.0.0.1's share.
    login.reset();
    const auto query = [&](const std::string& macCode, const std::string& ekeyText,
                           const std::string& deviceText, const std::string& omit) {
        std::string q = "/api/mem_profile?";
        const std::vector<std::pair<std::string, std::string>> params = {{"mac_code", macCode},
                                                                         {"os", "1"},
                                                                         {"source", "load"},
                                                                         {"device_code", deviceText},
                                                                         {"source_soft_id", "torvane_win"},
                                                                         {"token", session},
                                                                         {"api_version", "2"},
                                                                         {"ekey", ekeyText}};
        for (const auto& [name, value] : params) {
            if (name != omit) {
                q += name + "=" + value + "&";
            }
        }
        q.pop_back();
        return q;
    };
    const std::string good = query(mac, ekey, deviceCode, "");
    std::string badMac = mac;
    badMac.back() = badMac.back() == '0' ? '1' : '0';
    httplib::Headers badToken = headers;
    badToken.erase("accessToken");
    badToken.emplace("accessToken", token.substr(0, token.size() - 2) + "00");
    const std::vector<Malformed> malformed = {
        {"bad mac code", 200, 1001, query(badMac, ekey, deviceCode, ""), headers},
        {"bad request tag", 200, 1001, query(mac, "1K7M2P9N41", deviceCode, ""), headers},
        {"bad access token", 200, 1001, good, badToken},
        {"missing ekey", 200, 1001, query(mac, ekey, deviceCode, "ekey"), headers},
        {"missing mac code", 200, 1001, query(mac, ekey, deviceCode, "mac_code"), headers},
        {"huge mac code", 200, 1001, query(std::string(6000, 'W'), ekey, deviceCode, ""), headers},
        {"huge request line", 414, -1, query(mac, ekey, std::string(20000, 'A'), ""), headers},
        {"invalid UTF-8 mac code", 200, 1002, query("W%FF%FE%80%C0%AF", ekey, deviceCode, ""), headers},
        {"invalid UTF-8 device code", 200, 1002, query(mac, ekey, "%ED%A0%80%FF", ""), headers},
        {"unknown session", 200, 403,
         good.substr(0, good.find("token=") + 6) + "0" + good.substr(good.find("&api_version")), headers},
    };

    Counts counts;
    std::atomic<bool> stop{false};
    std::mutex reportMutex;
    std::vector<std::string> wrong;
    std::vector<std::string> transport; // the first few transport errors
    const auto transportError = [&](const std::string& what) {
        ++counts.transportErrors;
        std::lock_guard<std::mutex> lock(reportMutex);
        if (transport.size() < 5) {
            transport.push_back(what);
        }
    };
    std::vector<std::thread> workers;
    std::vector<std::vector<float>> latencies(static_cast<std::size_t>(clients)); // ms of normal requests
    for (int t = 0; t < clients; ++t) {
        workers.emplace_back([&, t] {
            std::vector<float>& mine = latencies[static_cast<std::size_t>(t)];
            auto c = client(server.port, ca);
            long n = 0;
            while (!stop) {
                ++n;
                // Every hundredth request is malformed, the kinds in turn.
                if ((n + t * 13) % 100 == 0) {
                    const Malformed& m =
                        malformed[static_cast<std::size_t>((n / 100 + t) % long(malformed.size()))];
                    const httplib::Result r = c->Get(m.target.c_str(), m.headers);
                    ++counts.malformed;
                    if (!r) {
                        transportError(std::string(m.name) + ": " + httplib::to_string(r.error()));
                        c = client(server.port, ca);
                        continue;
                    }
                    if (r->status >= 500) {
                        ++counts.serverErrors;
                    }
                    if (r->status != m.status || (m.code >= 0 && replyCode(r) != m.code)) {
                        ++counts.wrongAnswer;
                        std::lock_guard<std::mutex> lock(reportMutex);
                        if (wrong.size() < 10) {
                            wrong.push_back(std::string(m.name) + ": status " + std::to_string(r->status) +
                                            ", code " + std::to_string(replyCode(r)));
                        }
                    }
                    // A refused request line ends the connection at the server.
                    if (r->status == 414) {
                        c = client(server.port, ca);
                    }
                    continue;
                }
                const Clock::time_point sent = Clock::now();
                const httplib::Result r = c->Get(good.c_str(), headers);
                mine.push_back(std::chrono::duration<float, std::milli>(Clock::now() - sent).count());
                if (!r) {
                    transportError("normal request: " + httplib::to_string(r.error()));
                    c = client(server.port, ca);
                    continue;
                }
                if (r->status >= 500) {
                    ++counts.serverErrors;
                } else if (r->status == 200 && replyCode(r) == 0) {
                    ++counts.good;
                } else {
                    ++counts.wrongAnswer;
                }
            }
        });
    }

    SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(tls, ca.c_str(), nullptr);
    const auto pause = [&stop](std::chrono::milliseconds length) {
        const Clock::time_point until = Clock::now() + length;
        while (!stop && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    const auto wrongAnswer = [&](const std::string& what) {
        ++counts.wrongAnswer;
        std::lock_guard<std::mutex> lock(reportMutex);
        if (wrong.size() < 10) {
            wrong.push_back(what);
        }
    };

    const auto held = [&counts](Clock::time_point since) {
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
        long seen = counts.longestHoldMs;
        while (ms > seen && !counts.longestHoldMs.compare_exchange_weak(seen, ms)) {
        }
    };
    // Slow keep-alive requesters: a short valid request every 4.5 s, within
    // the idle limit, on 8 connections from each of two addresses.
    for (int t = 0; t < 16; ++t) {
        workers.emplace_back([&, t] {
            const char* source = t % 2 ? "127.0.0.3" : "127.0.0.2";
            while (!stop) {
                RawTls idle(tls, server.port, source);
                if (!idle.ok()) {
                    pause(std::chrono::milliseconds(500));
                    continue;
                }
                ++counts.idleConnections;
                const Clock::time_point since = Clock::now();
                while (!stop && idle.send("GET /avatar/default.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") &&
                       idle.answer() == 200) {
                    ++counts.idleRequests;
                    pause(std::chrono::milliseconds(4500));
                }
                if (!stop) {
                    ++counts.idleEnded;
                    held(since);
                }
            }
        });
    }

    // Slow readers: 1,000 pipelined GETs, then 512 bytes read every 4 s.
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&] {
            std::string pipelined;
            for (int i = 0; i < 1000; ++i) {
                pipelined += "GET /avatar/default.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            }
            while (!stop) {
                RawTls reader(tls, server.port, "127.0.0.5");
                if (!reader.ok()) {
                    pause(std::chrono::milliseconds(500));
                    continue;
                }
                ++counts.readerConnections;
                // The server's close comes after the answers it sent, which
                // take this reader minutes: it cannot tell when the server
                // let the connection go, only whether others still get
                // their answers meanwhile.
                bool open = reader.send(pipelined);
                while (open && !stop) {
                    pause(std::chrono::milliseconds(4000));
                    open = !stop && reader.readSome(512);
                }
            }
        });
    }

    // t.php visits as fast as 8 keep-alive connections from 127.0.0.8 can
    // send them, each a row kept.
    std::atomic<long> visits{0};
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&] {
            while (!stop) {
                RawTls visitor(tls, server.port, "127.0.0.8");
                int status = 302;
                while (!stop && status == 302 &&
                       visitor.send("GET /t.php?act=home&name=torvane_win&source=load HTTP/1.1\r\nHost: "
                                    "127.0.0.1\r\n\r\n")) {
                    status = visitor.answer();
                    visits += status == 302 ? 1 : 0;
                }
                if (status >= 500) {
                    ++counts.serverErrors;
                }
            }
        });
    }

    // 50 slow-trickle connections from one address: a header line every 2 s.
    for (int t = 0; t < 50; ++t) {
        workers.emplace_back([&] {
            while (!stop) {
                RawTls slow(tls, server.port, "127.0.0.6");
                if (!slow.ok()) {
                    // Over the address's share: closed at once.
                    ++counts.trickleRefused;
                    pause(std::chrono::milliseconds(1000));
                    continue;
                }
                ++counts.trickled;
                bool open = slow.send("GET /t.php?act=home&name=torvane_win HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                while (open && !stop) {
                    pause(std::chrono::milliseconds(2000));
                    open = !stop && slow.send("X-Slow: 1\r\n");
                }
                if (!open && !stop) {
                    ++counts.trickleCutOff;
                }
            }
        });
    }

    // Oversized header blocks and chunked bodies in turn.
    workers.emplace_back([&] {
        const std::string lines = [] {
            std::string block = "GET /t.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            while (block.size() < (1u << 20)) {
                block += "A: b\r\n";
            }
            return block + "\r\n";
        }();
        const std::string body = [] {
            std::string block = "POST /api/report/online HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n";
            const std::string chunk = "1000\r\n" + std::string(4096, 'x') + "\r\n";
            for (int i = 0; i < 256; ++i) {
                block += chunk;
            }
            return block + "0\r\n\r\n";
        }();
        for (long n = 0; !stop; ++n) {
            const bool header = n % 2 == 0;
            RawTls attack(tls, server.port, "127.0.0.7");
            if (!attack.ok()) {
                transportError("oversized request: no TLS connection");
                pause(std::chrono::milliseconds(200));
                continue;
            }
            ++counts.attacks;
            attack.send(header ? lines : body);
            const int status = statusOf(attack.receive());
            // 0: the server closed with the rest unread before its answer arrived.
            if (status == (header ? 431 : 413) || status == 0) {
                ++counts.attacksRefused;
            } else {
                if (status >= 500) {
                    ++counts.serverErrors;
                }
                wrongAnswer(std::string(header ? "1 MiB header block" : "1 MiB chunked body") + ": status " +
                            std::to_string(status));
            }
            pause(std::chrono::milliseconds(200));
        }
    });

    // SMS rounds: 16 requests or guesses at once, each from an address of its own.
    const std::string devKey = [&dir] {
        std::ifstream in(dir + "/account.db-dev-key");
        std::string key;
        std::getline(in, key);
        return key;
    }();
    workers.emplace_back([&] {
        const auto ask = [&](const std::string& request, int i) {
            const std::string source = "127.0.1." + std::to_string(1 + i);
            RawTls c(tls, server.port, source.c_str());
            return c.ok() && c.send(request) ? envelopeOf(c.receive()) : Json::Value();
        };
        const auto outbox = [&](const std::string& phone) {
            RawTls c(tls, server.port, "127.0.0.4");
            c.send("GET /dev/sms/outbox?phone=" + phone +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Dev-Key: " + devKey + "\r\nConnection: close\r\n\r\n");
            return envelopeOf(c.receive())["data"];
        };
        const auto broken = [&](const std::string& what) {
            ++counts.limitsBroken;
            wrongAnswer("limit broken: " + what);
        };
        for (long round = 0; !stop; ++round) {
            const Device flooder = makeDevice("sms-flood-" + std::to_string(round));
            const Device sender = makeDevice("sms-send-" + std::to_string(round));
            const Device guesser = makeDevice("sms-guess-" + std::to_string(round));
            const auto phone = [round](int i) {
                char text[32];
                std::snprintf(text, sizeof text, "135%08ld", (round * 100 + i) % 100000000);
                return std::string(text);
            };
            std::atomic<int> sent{0};
            atOnce(16, [&](int i) {
                const Json::Value r = ask(
                    apiRequest("GET", "/api/sms", {{"device_id", flooder.mac}, {"phone", phone(i)}}, flooder),
                    i);
                sent += r["code"].asInt() == 0 && r.isMember("code") ? 1 : 0;
            });
            if (sent > 10) {
                broken(std::to_string(sent.load()) + " codes for one device (cap 10)");
            }
            const std::string target = phone(99);
            std::atomic<int> sentToOne{0};
            atOnce(16, [&](int i) {
                const Json::Value r = ask(
                    apiRequest("GET", "/api/sms", {{"device_id", sender.mac}, {"phone", target}}, sender), i);
                sentToOne += r["code"].asInt() == 0 && r.isMember("code") ? 1 : 0;
            });
            const Json::Value messages = outbox(target);
            if (sentToOne > 1 || messages.size() > 1) {
                broken(std::to_string(messages.size()) + " codes for one phone in 60 s (limit 1)");
            }
            if (messages.size() == 1) {
                const std::string code = messages[0]["code"].asString();
                const std::string guess = code == "000000" ? "111111" : "000000";
                std::atomic<int> checked{0};
                atOnce(16, [&](int i) {
                    const Json::Value r = ask(apiRequest("POST", "/api/login_phone",
                                                         {{"code", guess},
                                                          {"curr_ver", "1.0.0"},
                                                          {"device_id", "Windows 10"},
                                                          {"phone", target},
                                                          {"soft_id", "torvane_win"}},
                                                         guesser),
                                              i);
                    checked += r["msg"].asString() == "验证码错误" ? 1 : 0;
                });
                if (checked > 5) {
                    broken(std::to_string(checked.load()) + " guesses checked (limit 5)");
                }
            }
            ++counts.smsRounds;
            pause(std::chrono::milliseconds(500));
        }
    });

    // Resident memory and the WAL's size once a second; the first 10 s are
    // the warm-up.
    std::vector<long> rss;
    long walPeak = 0;
    const Clock::time_point start = Clock::now();
    bool alive = true;
    for (int s = 1; s <= seconds && alive; ++s) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        rss.push_back(residentKiB(server.pid));
        walPeak = std::max(walPeak, fileBytes(dir + "/account.db-wal"));
        alive = ::waitpid(server.pid, nullptr, WNOHANG) == 0;
    }
    stop = true;
    for (std::thread& w : workers) {
        w.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    SSL_CTX_free(tls);
    alive = alive && ::waitpid(server.pid, nullptr, WNOHANG) == 0;
    const long walBytes = fileBytes(dir + "/account.db-wal");
    const long dbBytes = fileBytes(dir + "/account.db");
    long logBytes = 0;
    int logFiles = 0;
    for (const std::string suffix : {"", ".1", ".2", ".3", ".4"}) {
        if (::access((dir + "/requests.log" + suffix).c_str(), F_OK) == 0) {
            logBytes += fileBytes(dir + "/requests.log" + suffix);
            ++logFiles;
        }
    }
    int status = 0;
    if (alive) {
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, &status, 0);
    }
    const int visitRows = asrv::CSqliteStore(dir + "/account.db").reportCount("link");

    const long at10 = rss.size() >= 10 ? rss[9] : 0;
    const long last = rss.empty() ? 0 : rss.back();
    const long peak = rss.size() > 10 ? *std::max_element(rss.begin() + 10, rss.end()) : 0;
    const double growth = at10 > 0 ? double(peak - at10) / double(at10) : 0;
    // Flat: the peak after the warm-up stays within 5 % (or 2 MiB) of the
    // size at 10 s.
    const bool flat = at10 > 0 && (peak - at10 <= 2048 || growth <= 0.05);
    const bool cleanExit = alive && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const long peakAll = rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end());
    std::vector<float> all;
    for (const std::vector<float>& l : latencies) {
        all.insert(all.end(), l.begin(), l.end());
    }
    std::sort(all.begin(), all.end());
    const double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    const double p50 = all.empty() ? 0 : all[all.size() / 2];

    std::printf("%d clients, %.0f s, %ld requests (%ld malformed, %.2f %%), %.0f requests/s\n", clients,
                elapsed, counts.good + counts.malformed + counts.wrongAnswer + counts.transportErrors,
                counts.malformed.load(),
                100.0 * double(counts.malformed) / double(std::max(1L, counts.good + counts.malformed)),
                double(counts.good + counts.malformed) / elapsed);
    std::printf("server alive to the end: %s, clean exit on SIGTERM: %s\n", alive ? "yes" : "NO",
                cleanExit ? "yes" : "NO");
    std::printf("5xx answers: %ld, wrong answers: %ld, transport errors: %ld\n", counts.serverErrors.load(),
                counts.wrongAnswer.load(), counts.transportErrors.load());
    for (const std::string& w : wrong) {
        std::printf("  wrong: %s\n", w.c_str());
    }
    for (const std::string& t : transport) {
        std::printf("  transport: %s\n", t.c_str());
    }
    std::printf("server RSS: %ld KiB at 10 s, peak after %ld KiB, %ld KiB at the end (%+.1f %%)\n", at10,
                peak, last, 100.0 * growth);
    std::printf("normal requests answered: %ld, p50 %.1f ms, p99 %.1f ms\n", counts.good.load(), p50, p99);
    std::printf("oversized header blocks and chunked bodies: %ld sent, %ld refused (431/413 or cut off)\n",
                counts.attacks.load(), counts.attacksRefused.load());
    std::printf("slow keep-alive connections (8 each from 127.0.0.2 and 127.0.0.3): %ld made, %ld requests "
                "answered, %ld ended by the server\n",
                counts.idleConnections.load(), counts.idleRequests.load(), counts.idleEnded.load());
    std::printf("longest a slow keep-alive connection lasted (seen at its next request): %.1f s\n",
                double(counts.longestHoldMs) / 1000.0);
    std::printf("slow readers (8 from 127.0.0.5, 1,000 pipelined GETs each): %ld made\n",
                counts.readerConnections.load());
    std::printf(
        "slow-trickle connections (50 at a time from 127.0.0.6): %ld made, %ld cut off by the server "
        "at their deadline or for a waiting connection, %ld closed at once (over the address's share)\n",
        counts.trickled.load(), counts.trickleCutOff.load(), counts.trickleRefused.load());
    std::printf("t.php visits (8 connections from 127.0.0.8): %ld recorded, %d rows kept (cap %lld)\n",
                visits.load(), visitRows, static_cast<long long>(kVisitRows));
    std::printf("SMS rounds of 16 at once: %ld, limits broken: %ld\n", counts.smsRounds.load(),
                counts.limitsBroken.load());
    const double mib = 1024.0 * 1024.0;
    std::printf(
        "server peak RSS %.1f MiB; WAL at most %.1f MiB; at the end: database %.1f MiB, WAL %.1f MiB, "
        "request log %.1f MiB in %d files\n",
        double(peakAll) / 1024.0, double(walPeak) / mib, double(dbBytes) / mib, double(walBytes) / mib,
        double(logBytes) / mib, logFiles);
    // Slow peers take threads until a waiting connection makes them give
    // them up, so a normal client that reconnects may wait a moment.
    const bool ok = alive && cleanExit && counts.serverErrors == 0 && counts.wrongAnswer == 0 &&
                    counts.transportErrors == 0 && flat && p99 < 1000.0 && peakAll < 100 * 1024 &&
                    counts.limitsBroken == 0 && counts.smsRounds > 0 && counts.good > 0;
    std::printf(
        "summary: account server load | %d clients %.0f s, %ld normal answered, p99 %.1f ms, 5xx %ld, "
        "wrong %ld, peak RSS %.1f MiB (%+.1f %% after 10 s), db %.1f MiB, WAL %.1f MiB (at most %.1f), log "
        "%.1f MiB, "
        "longest slow connection %.1f s, SMS rounds %ld, limits broken %ld | p99 < 1 s under slow peers, "
        "RSS < 100 MiB and flat, 0 limits broken, no crash, no 5xx, every fault answered | %s\n",
        clients, elapsed, counts.good.load(), p99, counts.serverErrors.load(), counts.wrongAnswer.load(),
        double(peakAll) / 1024.0, 100.0 * growth, double(dbBytes) / mib, double(walBytes) / mib,
        double(walPeak) / mib, double(logBytes) / mib, double(counts.longestHoldMs) / 1000.0,
        counts.smsRounds.load(), counts.limitsBroken.load(), ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
