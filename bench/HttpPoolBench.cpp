// Requests per second of the pooled client (QHttpClient, 3 workers, JSON
// envelope results delivered to a receiver on the main thread) against a
// plain libcurl loop on 3 threads that reuses one handle per thread. Both
// send small GETs to the same server on 127.0.0.1.
//
//     http_pool_bench [requests] [slices]      (default 20000 10)

#include "QHttpClient.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 3;

class Counter : public QObject
{
    Q_OBJECT

public:
    Counter(int expected, QEventLoop& loop) : m_expected(expected), m_loop(loop) {}

    int done = 0;
    int failed = 0;

public slots:
    void onJson(bool ok, const QValue&, const QString&)
    {
        failed += ok ? 0 : 1;
        if (++done == m_expected) {
            m_loop.quit();
        }
    }

private:
    int m_expected;
    QEventLoop& m_loop;
};

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Seconds for `requests` GETs over kThreads threads, one reused handle each.
// The threads take requests from one counter, as the pool's workers take
// them from one queue: with fixed shares, a thread that the busy machine
// holds back would keep the others waiting at the end.
double plainLoop(const std::string& url, int requests, int& failed)
{
    std::atomic<int> failures{0};
    std::atomic<int> taken{0};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&url, requests, &taken, &failures] {
            CURL* curl = curl_easy_init();
            while (taken.fetch_add(1) < requests) {
                curl_easy_reset(curl);
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
                curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
                long status = 0;
                if (curl_easy_perform(curl) != CURLE_OK ||
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
                    ++failures;
                }
            }
            curl_easy_cleanup(curl);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    failed = failures;
    return clock.nsecsElapsed() / 1e9;
}

double pooledClient(const std::string& url, int requests, int& failed)
{
    QEventLoop loop;
    Counter counter(requests, loop);
    const QString target = QString::fromStdString(url);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < requests; ++i) {
        QHttpClient::Instance()->get(target, &counter, SLOT(onJson(bool, const QValue&, const QString&)), 0);
    }
    // The receiver's thread runs an event loop, as an application's does.
    if (counter.done < requests) {
        loop.exec();
    }
    failed = counter.failed;
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int slices = std::max(1, argc > 2 ? std::atoi(argv[2]) : 10);
    curl_global_init(CURL_GLOBAL_ALL);

    testhttp::TestHttpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", server.errorString().c_str());
        return 1;
    }
    server.setRoute("/api/ping", testhttp::CannedResponse{200, R"({"code":0,"data":{"pong":1},"msg":""})",
                                                          "application/json"});
    const std::string url = server.url("/api/ping");

    QHttpClient::Instance()->start(kThreads);
    int failed = 0;
    plainLoop(url, 300, failed);
    pooledClient(url, 300, failed);

    // The machine is shared and its load changes by the second: the two take
    // turns in slices, so that both meet the same conditions, and the rates
    // come from the summed times.
    double plainSeconds = 0;
    double pooledSeconds = 0;
    failed = 0;
    for (int slice = 0; slice < slices; ++slice) {
        const int count = requests / slices + (slice < requests % slices ? 1 : 0);
        server.clearRequests();
        int plainFailed = 0;
        plainSeconds += plainLoop(url, count, plainFailed);
        server.clearRequests();
        int pooledFailed = 0;
        pooledSeconds += pooledClient(url, count, pooledFailed);
        failed += plainFailed + pooledFailed;
    }
    QHttpClient::Instance()->close();
    server.stop();

    const double plainRate = requests / plainSeconds;
    const double pooledRate = requests / pooledSeconds;
    std::printf("%d GETs each, %d threads each, in %d alternating slices\n", requests, kThreads, slices);
    std::printf("plain libcurl loop: %9.0f requests/s (%.3f s)\n", plainRate, plainSeconds);
    std::printf("QHttpClient:        %9.0f requests/s (%.3f s)\n", pooledRate, pooledSeconds);
    std::printf("ratio QHttpClient / plain: %.2f (goal >= 0.80)%s\n", pooledRate / plainRate,
                failed ? " -- some requests failed" : "");
    const double ratio = pooledRate / plainRate;
    std::printf(
        "summary: pooled HTTP client against plain libcurl | %.2f (%.0f/%.0f requests/s) | >= 0.80 | %s\n",
        ratio, pooledRate, plainRate, ratio >= 0.8 && !failed ? "met" : "NOT met");
    curl_global_cleanup();
    return failed == 0 ? 0 : 1;
}

#include "HttpPoolBench.moc"
