// The account server program under load: 8 keep-alive TLS clients for 60 s
// against a server started as a child process, with 1 % malformed requests
// (bad verifiers, missing parameters, huge values, invalid UTF-8). It checks
// that the server never ends, never answers 5xx, answers every malformed
// request with the code its fault calls for, and that its resident memory
// stays flat once the first 10 s are over.
//
//   account_server_load [seconds] [clients]      (default 60 8)
//
// Not a test: it takes a minute and the machine's whole attention.

#include "AccountProtocol.h"
#include "ServerUtil.h"

#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
};

Server startServer(const std::string& dir, const std::string& ca)
{
    std::ofstream(dir + "/seed.json")
        << R"({"products": [{"id": "torvane_win", "name": "Torvane", "scan_login_method": 0}]})";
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
                                           "16"};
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
    std::atomic<long> malformed{0};
    std::atomic<long> wrongAnswer{0};
    std::atomic<long> serverErrors{0};
    std::atomic<long> transportErrors{0};
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
    if (seconds < 11 || clients < 1) {
        std::cerr << "usage: account_server_load [seconds > 10] [clients]\n";
        return 2;
    }
    const std::string dir = tempDir();
    const std::string caDir = dir + "/ca";
    if (!runScript(caDir)) {
        std::cerr << "make-dev-ca.sh failed\n";
        return 1;
    }
    const std::string ca = caDir + "/ca.pem";
    const Server server = startServer(dir, caDir);
    if (server.port <= 0) {
        std::cerr << "the server did not start\n";
        return 1;
    }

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
        {"invalid UTF-8 mac code", 200, 1001, query("W%FF%FE%80%C0%AF", ekey, deviceCode, ""), headers},
        {"invalid UTF-8 device code", 200, 1001, query(mac, ekey, "%ED%A0%80%FF", ""), headers},
        {"unknown session", 200, 403,
         good.substr(0, good.find("token=") + 6) + "0" + good.substr(good.find("&api_version")), headers},
    };

    Counts counts;
    std::atomic<bool> stop{false};
    std::mutex reportMutex;
    std::vector<std::string> wrong;
    std::vector<std::thread> workers;
    for (int t = 0; t < clients; ++t) {
        workers.emplace_back([&, t] {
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
                        ++counts.transportErrors;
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
                const httplib::Result r = c->Get(good.c_str(), headers);
                if (!r) {
                    ++counts.transportErrors;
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

    // Resident memory once a second; the first 10 s are the warm-up.
    std::vector<long> rss;
    const Clock::time_point start = Clock::now();
    bool alive = true;
    for (int s = 1; s <= seconds && alive; ++s) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        rss.push_back(residentKiB(server.pid));
        alive = ::waitpid(server.pid, nullptr, WNOHANG) == 0;
    }
    stop = true;
    for (std::thread& w : workers) {
        w.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    alive = alive && ::waitpid(server.pid, nullptr, WNOHANG) == 0;
    int status = 0;
    if (alive) {
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, &status, 0);
    }

    const long at10 = rss.size() >= 10 ? rss[9] : 0;
    const long last = rss.empty() ? 0 : rss.back();
    const long peak = rss.size() > 10 ? *std::max_element(rss.begin() + 10, rss.end()) : 0;
    const double growth = at10 > 0 ? double(peak - at10) / double(at10) : 0;
    // Flat: the peak after the warm-up stays within 5 % (or 2 MiB) of the
    // size at 10 s.
    const bool flat = at10 > 0 && (peak - at10 <= 2048 || growth <= 0.05);
    const bool cleanExit = alive && WIFEXITED(status) && WEXITSTATUS(status) == 0;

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
    std::printf("server RSS: %ld KiB at 10 s, peak after %ld KiB, %ld KiB at the end (%+.1f %%)\n", at10,
                peak, last, 100.0 * growth);
    const bool ok = alive && cleanExit && counts.serverErrors == 0 && counts.wrongAnswer == 0 &&
                    counts.transportErrors == 0 && flat;
    std::printf("summary: account server load | %d clients %.0f s, %.0f req/s, alive %s, 5xx %ld, wrong %ld, "
                "RSS %+.1f %% after 10 s | no crash, no 5xx, malformed answered, RSS flat | %s\n",
                clients, elapsed, double(counts.good + counts.malformed) / elapsed, alive ? "yes" : "no",
                counts.serverErrors.load(), counts.wrongAnswer.load(), 100.0 * growth,
                ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
