// "url:" message to page loaded: Ambrel against a minimal QWebEngineView
// program of ours (minimal_browser), both loading the same page from a server
// on 127.0.0.1. This program plays the repair tool's end of the link: it
// listens on the browser link's name, starts the browser with a first page,
// and sends ten "url:" messages, one after the page of the one before has
// loaded (its load event asks the server for /loaded). Runs alternate
// between the two programs, each in a fresh process.
//
//   browser_open_bench [runs]      (default 20; run it under an X server)
//
// Reports the median time of the first message's page and, for tabs 2 to 10,
// their median against the first tab's. A third program in the rounds is
// Ambrel run from a copy of its folder without the stand-in Flash player
// (bin/player), so that the cost of the player's detector on pages without
// Flash shows as the ratio of the two Ambrels.

#include "BenchSupport.h"
#include "LocalSocket.h"
#include "QLinkBuffer.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTabs = 10;
constexpr int kWaitMs = 60000;

struct Beacons
{
    std::mutex mutex;
    std::map<std::string, Clock::time_point> seen;
    QEventLoop* loop = nullptr;
};

class Runner
{
public:
    Runner(testhttp::TestHttpServer& server, Beacons& beacons) : m_server(server), m_beacons(beacons) {}

    // Milliseconds from each message to its page's load event, kTabs of them;
    // empty when the run failed.
    std::vector<double> run(const QString& program, const QStringList& leadingArgs,
                            const QString& firstPrefix, const QString& tag, int round)
    {
        const QString socketPath = plat::localServerPath(QStringLiteral("torvane_browser"));
        QLocalServer::removeServer(socketPath);
        QLocalServer link;
        if (!link.listen(socketPath)) {
            std::fprintf(stderr, "cannot listen on %s\n", qPrintable(socketPath));
            return {};
        }
        const auto pageUrl = [&](int tab) {
            return QString::fromStdString(m_server.url("/page?" + tag.toStdString() + "-" +
                                                       std::to_string(round) + "-" + std::to_string(tab)));
        };
        QProcess browser;
        browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        browser.setStandardOutputFile(QProcess::nullDevice());
        browser.start(program, leadingArgs + QStringList{firstPrefix + pageUrl(0)});
        std::vector<double> times;
        QLocalSocket* peer = nullptr;
        if (browser.waitForStarted(10000) && waitFor(key(tag, round, 0)) && waitConnection(link)) {
            peer = link.nextPendingConnection();
            for (int tab = 1; tab <= kTabs && peer; ++tab) {
                const Clock::time_point sent = Clock::now();
                peer->write(QLinkBuffer::frame(QStringLiteral("url:") + pageUrl(tab)));
                peer->flush();
                if (!waitFor(key(tag, round, tab))) {
                    times.clear();
                    break;
                }
                std::lock_guard<std::mutex> lock(m_beacons.mutex);
                times.push_back(
                    std::chrono::duration<double, std::milli>(m_beacons.seen[key(tag, round, tab)] - sent)
                        .count());
            }
        }
        if (peer) {
            peer->abort();
        }
        browser.terminate();
        if (!browser.waitForFinished(10000)) {
            browser.kill();
            browser.waitForFinished(5000);
        }
        if (times.size() != std::size_t(kTabs)) {
            std::fprintf(stderr, "%s: run %d failed\n", qPrintable(tag), round);
            return {};
        }
        return times;
    }

private:
    static std::string key(const QString& tag, int round, int tab)
    {
        return tag.toStdString() + "-" + std::to_string(round) + "-" + std::to_string(tab);
    }

    bool waitConnection(QLocalServer& server)
    {
        return server.hasPendingConnections() || server.waitForNewConnection(kWaitMs);
    }

    bool waitFor(const std::string& key)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QEventLoop loop;
            {
                std::lock_guard<std::mutex> lock(m_beacons.mutex);
                if (m_beacons.seen.count(key)) {
                    return true;
                }
                if (clock.elapsed() >= kWaitMs) {
                    return false;
                }
                m_beacons.loop = &loop;
            }
            QTimer::singleShot(int(kWaitMs - clock.elapsed()), &loop, &QEventLoop::quit);
            loop.exec();
            std::lock_guard<std::mutex> lock(m_beacons.mutex);
            m_beacons.loop = nullptr;
        }
    }

    testhttp::TestHttpServer& m_server;
    Beacons& m_beacons;
};

} // namespace

int main(int argc, char** argv)
{
    bench::usePrivateEnvironment("browser-bench");
    QCoreApplication app(argc, argv);
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 20);
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString ambrel = QStringLiteral(AMBREL_PROGRAM);
    const QString minimal = binDir + QStringLiteral("/minimal_browser");

    Beacons beacons;
    testhttp::TestHttpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", server.errorString().c_str());
        return 1;
    }
    server.setRoute("/page", [](const testhttp::RecordedRequest& req) {
        return testhttp::CannedResponse{
            200,
            "<!DOCTYPE html><html><head><title>bench</title></head><body><h1>Page " + req.query +
                "</h1><script>window.addEventListener('load', function () { fetch('/loaded?" + req.query +
                "'); });</script></body></html>",
            "text/html; charset=utf-8"};
    });
    server.setRoute("/loaded", [&beacons](const testhttp::RecordedRequest& req) {
        std::lock_guard<std::mutex> lock(beacons.mutex);
        beacons.seen.emplace(req.query, Clock::now());
        if (beacons.loop) {
            QMetaObject::invokeMethod(beacons.loop, "quit", Qt::QueuedConnection);
        }
        return testhttp::CannedResponse{204};
    });
    server.setRoute("/favicon.ico", testhttp::CannedResponse{404});

    // The same build without the player: its program folder, hard-linked,
    // minus bin/player. Ambrel then finds no player files and leaves pages
    // alone.
    const QString ambrelFolder = QFileInfo(ambrel).absolutePath();
    const QString noPlayerFolder = QDir::tempPath() + QStringLiteral("/ambrel-no-player-%1").arg(getpid());
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), ambrelFolder, noPlayerFolder}) != 0 ||
        !QDir(noPlayerFolder + QStringLiteral("/player")).removeRecursively()) {
        std::fprintf(stderr, "cannot copy %s without its player\n", qPrintable(ambrelFolder));
        return 1;
    }
    const QString ambrelNoPlayer = noPlayerFolder + QLatin1Char('/') + QFileInfo(ambrel).fileName();

    Runner runner(server, beacons);
    std::vector<double> firstAmbrel, firstMinimal, firstNoPlayer, allAmbrel, allNoPlayer;
    std::vector<std::vector<double>> laterAmbrel(kTabs), laterMinimal(kTabs);
    int failures = 0;
    for (int round = 0; round < runs; ++round) {
        // Ambrel takes its first page as the repair tool gives it, "url:<address>".
        const std::vector<double> a =
            runner.run(ambrel, {}, QStringLiteral("url:"), QStringLiteral("ambrel"), round);
        const std::vector<double> m =
            runner.run(minimal, {plat::localServerPath(QStringLiteral("torvane_browser"))}, QString(),
                       QStringLiteral("minimal"), round);
        const std::vector<double> n =
            runner.run(ambrelNoPlayer, {}, QStringLiteral("url:"), QStringLiteral("noplayer"), round);
        if (a.empty() || m.empty() || n.empty()) {
            ++failures;
            continue;
        }
        firstNoPlayer.push_back(n[0]);
        allAmbrel.insert(allAmbrel.end(), a.begin(), a.end());
        allNoPlayer.insert(allNoPlayer.end(), n.begin(), n.end());
        firstAmbrel.push_back(a[0]);
        firstMinimal.push_back(m[0]);
        for (int tab = 1; tab < kTabs; ++tab) {
            laterAmbrel[tab].push_back(a[tab] / a[0]);
            laterMinimal[tab].push_back(m[tab] / m[0]);
        }
    }
    server.stop();
    QDir(noPlayerFolder).removeRecursively();
    if (firstAmbrel.empty()) {
        std::fprintf(stderr, "no run succeeded\n");
        return 1;
    }
    const double ambrelMedian = bench::median(firstAmbrel);
    const double minimalMedian = bench::median(firstMinimal);
    std::printf("%zu runs each (%d failed), message -> load event, medians\n", firstAmbrel.size(), failures);
    std::printf("first tab by message: Ambrel %.1f ms, minimal_browser %.1f ms, ratio %.2f (goal <= 1.2)\n",
                ambrelMedian, minimalMedian, ambrelMedian / minimalMedian);
    double worst = 0;
    std::printf("tab k against the first (median of per-run ratios):\n  k   Ambrel  minimal\n");
    for (int tab = 1; tab < kTabs; ++tab) {
        const double a = bench::median(laterAmbrel[tab]);
        worst = std::max(worst, a);
        std::printf("%3d   %5.2f   %5.2f\n", tab + 1, a, bench::median(laterMinimal[tab]));
    }
    const double ratio = ambrelMedian / minimalMedian;
    // Every tab of every round counts for the player's cost: pages without
    // Flash must not notice the detector.
    const double playerRatio = bench::median(allAmbrel) / bench::median(allNoPlayer);
    std::printf("all tabs, player on/off: %.1f ms / %.1f ms, ratio %.3f (goal <= 1.03); first tab without "
                "player %.1f ms\n",
                bench::median(allAmbrel), bench::median(allNoPlayer), playerRatio, bench::median(firstNoPlayer));
    const bool met = ratio <= 1.2 && worst <= 1.1 && playerRatio <= 1.03;
    std::printf(
        "summary: url message to page loaded | Ambrel/minimal %.2f (%.0f/%.0f ms), tabs 2-10 worst %.2f of "
        "tab 1, player on/off %.3f | <= 1.2, <= 1.1, <= 1.03 | %s\n",
        ratio, ambrelMedian, minimalMedian, worst, playerRatio, met ? "met" : "NOT met");
    return failures == 0 ? 0 : 1;
}
