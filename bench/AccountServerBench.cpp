// The account server under load: 20,000 "api/mem_profile?" requests from 8
// client threads over TLS with keep-alive, against the real server code (store,
// checks, session lookup, log) and against a bare cpp-httplib server on the
// same TLS set-up that answers a fixed JSON reply: the ceiling.
//
//   account_server_bench [requests] [threads]
//
// Prints requests/s, p50 and p99 latency of both, and our throughput as a
// share of the ceiling. Goals: p99 < 20 ms, share >= 0.5.

#include "AccountProtocol.h"
#include "CAccountServer.h"
#include "CSeed.h"
#include "CSqliteStore.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Measurements of one load() run, or the sum of several rounds in main: the measured wall-clock
// seconds, the latency of each request in milliseconds, and the count of requests that failed.
struct Result
{
    // Summed over rounds in main, so throughput is all requests over all measured time, not over
    // the slowest round.
    double seconds = 0;
    std::vector<double> millis;
    int failures = 0;
};

// Makes a fresh folder under TMPDIR, or /tmp when it is unset or empty. mkdtemp fills in the
// XXXXXX in place, so the pattern string itself becomes the path. The process exits on failure,
// since nothing later can run without the folder.
std::string tempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/account-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// Spreads `total` GETs of `target` over `threads` clients, each on its own keep-alive TLS
// connection verified against `caFile`. Returns the measured seconds, the sorted latencies and the
// failure count. A failed warm-up request exits the process.
Result load(int port, const std::string& caFile, const std::string& target, const httplib::Headers& headers,
            int total, int threads)
{
    Result result;
    // Each worker writes only its own slot of perThread and failures, so no lock is needed; the
    // slots are merged after every thread has joined.
    std::vector<std::vector<double>> perThread(static_cast<std::size_t>(threads));
    std::vector<int> failures(static_cast<std::size_t>(threads), 0);
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int t = 0; t < threads; ++t) {
        auto c = std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(port));
        c->set_ca_cert_path(caFile.c_str());
        c->enable_server_certificate_verification(true);
        c->set_keep_alive(true);
        // The TLS handshake happens here, outside the measurement.
        if (!c->Get(target.c_str(), headers)) {
            std::cerr << "warm-up request failed\n";
            std::exit(1);
        }
        clients.push_back(std::move(c));
    }
    // Taken after all warm-ups, so handshakes and connection set-up stay out of `seconds`.
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Even split, with the remainder going to the first threads: 10 requests on 3 threads
            // gives 4, 3 and 3.
            const int count = total / threads + (t < total % threads ? 1 : 0);
            perThread[t].reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                // Timed whether or not the request succeeds, so failed requests are in the
                // percentiles too.
                const Clock::time_point before = Clock::now();
                const httplib::Result r = clients[t]->Get(target.c_str(), headers);
                perThread[t].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                // A failure is no response, a status other than 200, or a body without the text
                // "code":0, found by substring search.
                if (!r || r->status != 200 || r->body.find("\"code\":0") == std::string::npos) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int t = 0; t < threads; ++t) {
        result.millis.insert(result.millis.end(), perThread[t].begin(), perThread[t].end());
        result.failures += failures[t];
    }
    // Sorted so that percentile() can index into it directly.
    std::sort(result.millis.begin(), result.millis.end());
    return result;
}

// Nearest rank by rounding p*(n-1): for 20,000 samples, p = 0.99 gives 19799.01 + 0.5, which
// truncates to index 19799. The min() keeps p = 1 in range, and an empty list gives 0.
double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty()) {
        return 0;
    }
    const std::size_t at =
        std::min(sorted.size() - 1, static_cast<std::size_t>(p * (sorted.size() - 1) + 0.5));
    return sorted[at];
}

void print(const char* name, const Result& r)
{
    std::printf("%-18s %8.0f requests/s   p50 %6.2f ms   p99 %6.2f ms   failures %d\n", name,
                static_cast<double>(r.millis.size()) / r.seconds, percentile(r.millis, 0.50),
                percentile(r.millis, 0.99), r.failures);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, which the check below rejects.
    const int total = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    if (total < 1 || threads < 1) {
        std::cerr << "usage: account_server_bench [requests] [threads]\n";
        return 2;
    }
    const std::string dir = tempDir();
    const std::string caDir = dir + "/ca";
    // The child runs the script named by MAKE_DEV_CA_SCRIPT with the CA folder. If exec fails,
    // _exit(127) makes the parent see a nonzero exit.
    const pid_t child = ::fork();
    if (child == 0) {
        // The script names its folder on standard output; the report needs none of it.
        ::freopen("/dev/null", "w", stdout);
        ::execl(MAKE_DEV_CA_SCRIPT, MAKE_DEV_CA_SCRIPT, caDir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // Fails on a fork error, a wait error, a death by signal, or a nonzero exit status.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::cerr << "make-dev-ca.sh failed\n";
        return 1;
    }
    const std::string ca = caDir + "/ca.pem";
    const std::string cert = caDir + "/server.pem";
    const std::string key = caDir + "/server.key";
    // Both servers get the same 16-thread pool, so the comparison is thread for thread.
    const int serverThreads = 16;

    // Our server, with its real store and request log.
    asrv::CRequestLog log(dir + "/requests.log");
    asrv::CSqliteStore store(dir + "/account.db");
    asrv::CClock clock;
    asrv::CServerContext context;
    // Port 0 lets bind pick a free port; server.port() reads it back.
    context.options.port = 0;
    context.options.db = dir + "/account.db";
    context.options.tlsCert = cert;
    context.options.tlsKey = key;
    context.options.threads = serverThreads;
    context.store = &store;
    context.clock = &clock;
    context.log = &log;
    asrv::CAccountServer server(context);
    std::string error;
    asrv::Catalogue catalogue;
    // seed::parse is given server.baseUrl(), so it runs only after bind has fixed the port.
    if (!server.bind(error) ||
        !asrv::seed::parse(R"({"products": [{"id": "torvane_win", "name": "Torvane"}]})", server.baseUrl(),
                           catalogue, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    store.replaceCatalogue(catalogue);
    // The server serves on its own thread until server.stop() near the end.
    std::thread serving([&server] { server.run(); });

    // One fake device: a mac code derived from a serial, a fixed 32-hex device code, a random
    // ekey, and an access token made from a fixed time and the mac. The headers go with every
    // request.
    const std::string mac = proto::macCodeFromSerial("bench-disk");
    const std::string deviceCode = "0123456789ABCDEF0123456789ABCDEF";
    const std::string ekey =
        proto::createEkey([](unsigned n) { return static_cast<unsigned>(asrv::randomBelow(n)); });
    const httplib::Headers headers = {{"os", "win"},
                                      {"version", "1.0.0"},
                                      {"soft", "torvane_win"},
                                      {"accessToken", proto::createAccessToken(1765000000, mac)}};
    httplib::Client login("https://127.0.0.1:" + std::to_string(server.port()));
    login.set_ca_cert_path(ca.c_str());
    login.enable_server_certificate_verification(true);
    // A single device login yields the session token that every mem_profile request carries.
    const httplib::Result device =
        login.Post(("/api/login_device?curr_ver=1.0.0&device_id=Windows%2010&mac_code=" + deviceCode +
                    "&os=1&soft_id=torvane_win&source=bench")
                       .c_str(),
                   "", "application/x-www-form-urlencoded");
    Json::Value reply;
    if (!device || !asrv::parseJson(device->body, reply) || reply["data"]["token"].asString().empty()) {
        std::cerr << "device login failed\n";
        return 1;
    }
    // One target serves both servers; the bare server answers it without reading the query.
    const std::string target = "/api/mem_profile?mac_code=" + mac +
                               "&os=1&source=bench&device_code=" + deviceCode +
                               "&source_soft_id=torvane_win&token=" + reply["data"]["token"].asString() +
                               "&api_version=2&ekey=" + ekey;

    // The ceiling: the same TLS server library and settings, a fixed reply.
    httplib::SSLServer bare(cert.c_str(), key.c_str());
    // The bare server gets the same thread count.
    bare.new_task_queue = [serverThreads] { return new httplib::ThreadPool(serverThreads); };
    // Allows up to 1000 requests on each kept-alive connection.
    bare.set_keep_alive_max_count(1000);
    bare.set_tcp_nodelay(true);
    // Shaped like a profile reply and containing "code":0, so load() counts it as a success.
    const std::string fixed =
        R"({"code":0,"data":{"avatar":"https://127.0.0.1/avatar/default.png","bind_email":"",)"
        R"("bind_phone":"","nickname":"游客1","reg_type":4,"uid":1,"username":""},"msg":"ok"})";
    // ".*" matches any path, the mem_profile target included.
    bare.Get(".*", [&fixed](const httplib::Request&, httplib::Response& res) {
        res.set_content(fixed, "application/json; charset=utf-8");
    });
    // The port the bare server bound on loopback, used by the load rounds.
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareServing([&bare] { bare.listen_after_bind(); });

    std::printf("%d requests of api/mem_profile?, %d client threads, TLS with keep-alive\n", total, threads);
    // Two alternating rounds each, so a change in the machine's load falls on
    // both servers alike.
    Result ours;
    Result ceiling;
    for (int round = 0; round < 2; ++round) {
        // Half of the requests per round, with an odd one going to round 0: 20001 splits into
        // 10001 and 10000.
        const int share = total / 2 + (round == 0 ? total % 2 : 0);
        // Each round measures our server first, then the ceiling.
        for (auto [port, sum] : {std::pair<int, Result*>{server.port(), &ours}, {barePort, &ceiling}}) {
            const Result r = load(port, ca, target, headers, share, threads);
            sum->seconds += r.seconds;
            sum->millis.insert(sum->millis.end(), r.millis.begin(), r.millis.end());
            sum->failures += r.failures;
        }
    }
    // Sorted again, because merging the two rounds breaks the order.
    std::sort(ours.millis.begin(), ours.millis.end());
    std::sort(ceiling.millis.begin(), ceiling.millis.end());
    print("account_server", ours);
    print("bare cpp-httplib", ceiling);
    // Requests per second of ours over those of the ceiling: 10,000/s against 20,000/s gives 0.5,
    // which just meets the goal.
    const double ratio = (static_cast<double>(ours.millis.size()) / ours.seconds) /
                         (static_cast<double>(ceiling.millis.size()) / ceiling.seconds);
    std::printf("throughput share of the ceiling: %.2f (goal >= 0.5); p99 %.2f ms (goal < 20 ms)\n", ratio,
                percentile(ours.millis, 0.99));

    const double p99 = percentile(ours.millis, 0.99);
    std::printf(
        "summary: account server against bare cpp-httplib | share %.2f, p99 %.2f ms | >= 0.5, < 20 ms | %s\n",
        ratio, p99, ratio >= 0.5 && p99 < 20 ? "met" : "NOT met");
    // Both servers are stopped before their threads are joined; joining first would wait on
    // servers still listening.
    server.stop();
    bare.stop();
    serving.join();
    bareServing.join();
    // Only failed requests set the exit status. A missed throughput or p99 goal shows in the
    // summary line alone.
    return ours.failures == 0 && ceiling.failures == 0 ? 0 : 1;
}
