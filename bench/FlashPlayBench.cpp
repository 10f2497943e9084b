// Navigation -> first frame of a SWF, Ambrel against what a user would
// otherwise run: Debian's chromium with the same Ruffle files on a page
// served from loopback http, configured as Ambrel configures the player
// (autoplay on, no unmute overlay, no splash). Two roads:
//   - the play page: Ambrel gets "url:file:///.../movie.swf" over the browser
//     link, as from the repair tool's play page; chromium navigates to a page
//     that makes a player filling the window and loads the same SWF;
//   - a web page with an embedded SWF: Ambrel gets "url:http://..." of a page
//     with a bare <embed> (its own detector adds the player); chromium
//     navigates to the same page with ruffle.js on it.
// Ambrel also opens a plain local page of the SWF's colour (the earlier
// yardstick). Every measurement runs in a fresh browser (chromium with a
// fresh profile), interleaved round by round; the clock starts when the
// browser is told the address (a link message; for chromium, the answer to a
// request its start page keeps open) and stops when the SWF's colour covers
// part of the screen. Once the colours show, it waits for the tab to settle
// and sums the PSS of the browser and every process it started.
//
//   flash_play_bench [rounds [ambrel]]   (default 7 rounds, this build's Ambrel;
//                                         run it under xvfb-run)

#include "BenchSupport.h"
#include "LocalSocket.h"
#include "QLinkBuffer.h"
#include "SwfWriter.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 60000;
constexpr int kSettleMs = 3000;
// The window and its first page come up before the address is given.
constexpr int kStartMs = 2000;
// Pixels of the file's colour that count as drawn (the stage is larger).
constexpr int kDrawnPixels = 20000;

const QColor kPageColour(0x20, 0x90, 0x50);

int pixelsOf(const QColor& colour)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // A quarter of the pixels are looked at, so each counts four times.
    return 4 * swftest::sampledPixels(image, colour, 12);
}

// The process and every process below it.
std::vector<int> processTree(int root)
{
    std::map<int, std::vector<int>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children[fields[1].toInt()].push_back(pid);
        }
    }
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (int child : children[tree[i]]) {
            tree.push_back(child);
        }
    }
    return tree;
}

double pssMegabytes(int root)
{
    double kilobytes = 0;
    for (int pid : processTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:")) {
                kilobytes += line.mid(4).trimmed().split(' ').value(0).toDouble();
            }
        }
    }
    return kilobytes / 1024;
}

struct Sample
{
    double ms = -1;
    double pssMb = 0;
};

void stop(QProcess& browser)
{
    browser.terminate();
    if (!browser.waitForFinished(10000)) {
        browser.kill();
        browser.waitForFinished(5000);
    }
}

// From the moment `go` is called until `colour` covers the screen's part
// that the SWF fills; then the settled PSS of the browser's processes.
Sample watch(QProcess& browser, const std::function<void()>& go, const QColor& colour)
{
    Sample sample;
    QElapsedTimer clock;
    clock.start();
    go();
    while (clock.elapsed() < kWaitMs) {
        if (pixelsOf(colour) >= kDrawnPixels) {
            sample.ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QTest::qWait(5);
    }
    if (sample.ms >= 0) {
        QTest::qWait(kSettleMs);
        sample.pssMb = pssMegabytes(int(browser.processId()));
    }
    return sample;
}

// Starts Ambrel on `blank`, then sends `address` over the link.
Sample measureAmbrel(const QString& ambrel, const QString& blank, const QString& address)
{
    Sample sample;
    const QString socketPath = plat::localServerPath(QStringLiteral("torvane_browser"));
    QLocalServer::removeServer(socketPath);
    QLocalServer link;
    if (!link.listen(socketPath)) {
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(socketPath));
        return sample;
    }
    QProcess browser;
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.start(ambrel, {QStringLiteral("url:") + QUrl::fromLocalFile(blank).toString()});
    if (browser.waitForStarted(10000) &&
        (link.hasPendingConnections() || link.waitForNewConnection(kWaitMs))) {
        QLocalSocket* peer = link.nextPendingConnection();
        QTest::qWait(kStartMs);
        sample = watch(
            browser,
            [&] {
                peer->write(QLinkBuffer::frame(QStringLiteral("url:") + address));
                peer->flush();
            },
            kPageColour);
        peer->abort();
    }
    stop(browser);
    return sample;
}

// The address chromium's start page asks for, handed out once it is set.
class Departure
{
public:
    // Blocks a server thread until the address is set (or a minute passed).
    std::string await()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_asked = true;
        m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return !m_address.empty(); });
        return std::exchange(m_address, std::string());
    }
    bool asked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_asked = false;
        m_address.clear();
    }
    void depart(const std::string& address)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_address = address;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_asked = false;
    std::string m_address;
};

// Starts chromium with a fresh profile on the start page, then hands the
// page `address`.
Sample measureChromium(const QString& chromium, Departure& departure, const std::string& start,
                       const std::string& address, int number)
{
    Sample sample;
    const QString profile = QDir::tempPath() + QStringLiteral("/chromium-%1").arg(number);
    departure.reset();
    QProcess browser;
    // It complains at length of the missing session bus.
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.setStandardErrorFile(QProcess::nullDevice());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Root may run chromium only without its sandbox.
    browser.start(chromium, {QStringLiteral("--no-sandbox"), QStringLiteral("--test-type"),
                             QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--no-first-run"),
                             QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"),
                             QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--window-position=0,0"),
                             QStringLiteral("--window-size=%1,%2")
                                 .arg(screen->size().width())
                                 .arg(screen->size().height()),
                             QString::fromStdString(start)});
    if (browser.waitForStarted(10000) && QTest::qWaitFor([&] { return departure.asked(); }, kWaitMs)) {
        QTest::qWait(kStartMs);
        sample = watch(
            browser, [&] { departure.depart(address); }, kPageColour);
    }
    departure.depart("about:blank");
    stop(browser);
    QDir(profile).removeRecursively();
    return sample;
}

struct Series
{
    std::vector<double> ms, pss;
    void add(const Sample& s)
    {
        ms.push_back(s.ms);
        pss.push_back(s.pssMb);
    }
    double medianMs() const { return bench::median(ms); }
    double medianPss() const { return bench::median(pss); }
};

std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    bench::usePrivateEnvironment("flash-bench");
    QGuiApplication app(argc, argv);
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 7);
    // Another build's Ambrel may stand in, to compare builds.
    const QString ambrel = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(AMBREL_PROGRAM);
    const QString playerFolder = QFileInfo(ambrel).absolutePath() + QStringLiteral("/player");
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        std::fprintf(stderr, "no chromium on PATH (scripts/bench.sh installs Debian's)\n");
        return 1;
    }

    const QString folder = QDir::tempPath();
    const QString blank = folder + QStringLiteral("/blank.html");
    const QString page = folder + QStringLiteral("/page.html");
    const QString movie = folder + QStringLiteral("/movie.swf");
    swftest::Movie swf;
    swf.background = kPageColour;
    swf.compressed = true;
    const QByteArray swfBytes = swftest::swf(swf);
    if (!swftest::writeFile(blank, "<!DOCTYPE html><title>blank</title>") ||
        !swftest::writeFile(page, QStringLiteral("<!DOCTYPE html><title>page</title>"
                                                 "<body style=\"background: %1\"></body>")
                                      .arg(kPageColour.name())
                                      .toUtf8()) ||
        !swftest::writeFile(movie, swfBytes)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }

    // The same player files Ambrel serves, over loopback http.
    testhttp::TestHttpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", server.errorString().c_str());
        return 1;
    }
    const QStringList playerFiles = QDir(playerFolder).entryList(QDir::Files);
    if (!playerFiles.contains(QStringLiteral("ruffle.js"))) {
        std::fprintf(stderr, "no player files in %s\n", qPrintable(playerFolder));
        return 1;
    }
    for (const QString& name : playerFiles) {
        QFile file(playerFolder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        const std::string type = name.endsWith(QLatin1String(".wasm")) ? "application/wasm"
                                 : name.endsWith(QLatin1String(".js")) ? "text/javascript"
                                                                       : "text/plain";
        server.setRoute("/player/" + name.toStdString(), testhttp::CannedResponse{200, text(file.readAll()), type});
    }
    server.setRoute("/movie.swf", testhttp::CannedResponse{200, text(swfBytes), "application/x-shockwave-flash"});
    server.setRoute("/favicon.ico", testhttp::CannedResponse{404});
    Departure departure;
    server.setRoute("/go", [&departure](const testhttp::RecordedRequest&) {
        return testhttp::CannedResponse{200, departure.await(), "text/plain", {{"Cache-Control", "no-store"}}};
    });
    server.setRoute("/start", testhttp::CannedResponse{200,
                                                       "<!DOCTYPE html><title>start</title><script>"
                                                       "fetch('/go').then(function (r) { return r.text(); })"
                                                       ".then(function (url) { location.href = url; });"
                                                       "</script>",
                                                       "text/html"});
    // What Ambrel's player gets: autoplay on, no unmute overlay, no splash.
    const std::string config = "<script>window.RufflePlayer = {config: {autoplay: 'on', unmuteOverlay: 'hidden',"
                               " splashScreen: false, letterbox: 'on'}};</script>"
                               "<script src=\"/player/ruffle.js\"></script>";
    const std::string embed = "<embed src=\"/movie.swf\" width=\"400\" height=\"300\">";
    const std::string style = "<style>html, body { margin: 0; width: 100%; height: 100%; overflow: hidden;"
                              " background: #000; } #player { display: block; width: 100%; height: 100%; }"
                              "</style>";
    server.setRoute("/embed", testhttp::CannedResponse{200,
                                                       "<!DOCTYPE html><html><head><title>embed</title></head>"
                                                       "<body>" + embed + "</body></html>",
                                                       "text/html"});
    server.setRoute("/peer-embed",
                    testhttp::CannedResponse{200,
                                             "<!DOCTYPE html><html><head><title>embed</title>" + config +
                                                 "</head><body>" + embed + "</body></html>",
                                             "text/html"});
    // Ambrel's player page, made the same way.
    server.setRoute("/peer-play",
                    testhttp::CannedResponse{200,
                                             "<!DOCTYPE html><html><head><title>movie.swf</title>" + style +
                                                 "</head><body>" + config +
                                                 "<script>(function () {"
                                                 "var player = window.RufflePlayer.newest().createPlayer();"
                                                 "player.id = 'player'; document.body.appendChild(player);"
                                                 "player.ruffle().load({url: '/movie.swf'});"
                                                 "})();</script></body></html>",
                                             "text/html"});
    const QString embedUrl = QString::fromStdString(server.url("/embed"));
    const std::string start = server.url("/start");

    Series ambrelPlay, chromiumPlay, ambrelEmbed, chromiumEmbed, ambrelPage;
    int failures = 0;
    int chromiumRuns = 0;
    for (int round = 0; round < runs; ++round) {
        const Sample ap = measureAmbrel(ambrel, blank, QUrl::fromLocalFile(movie).toString());
        const Sample cp = measureChromium(chromium, departure, start, server.url("/peer-play"), ++chromiumRuns);
        const Sample ae = measureAmbrel(ambrel, blank, embedUrl);
        const Sample ce = measureChromium(chromium, departure, start, server.url("/peer-embed"), ++chromiumRuns);
        const Sample pg = measureAmbrel(ambrel, blank, QUrl::fromLocalFile(page).toString());
        if (ap.ms < 0 || cp.ms < 0 || ae.ms < 0 || ce.ms < 0 || pg.ms < 0) {
            std::printf("round %d failed: %.0f %.0f %.0f %.0f %.0f ms\n", round + 1, ap.ms, cp.ms, ae.ms, ce.ms,
                        pg.ms);
            ++failures;
            continue;
        }
        ambrelPlay.add(ap);
        chromiumPlay.add(cp);
        ambrelEmbed.add(ae);
        chromiumEmbed.add(ce);
        ambrelPage.add(pg);
        std::printf("round %d: play page Ambrel %.0f ms %.0f MB, chromium %.0f ms %.0f MB; embedded SWF Ambrel "
                    "%.0f ms %.0f MB, chromium %.0f ms %.0f MB; plain local page Ambrel %.0f ms %.0f MB\n",
                    round + 1, ap.ms, ap.pssMb, cp.ms, cp.pssMb, ae.ms, ae.pssMb, ce.ms, ce.pssMb, pg.ms, pg.pssMb);
        std::fflush(stdout);
    }
    server.stop();
    if (ambrelPlay.ms.empty()) {
        std::fprintf(stderr, "no round succeeded\n");
        return 1;
    }
    const double playRatio = ambrelPlay.medianMs() / chromiumPlay.medianMs();
    const double embedRatio = ambrelEmbed.medianMs() / chromiumEmbed.medianMs();
    const double pageRatio = ambrelPlay.medianMs() / ambrelPage.medianMs();
    std::printf("%zu rounds (%d failed), medians, navigation -> first frame, PSS of the browser's processes:\n",
                ambrelPlay.ms.size(), failures);
    std::printf("  play page:    Ambrel %.0f ms %.0f MB, chromium + Ruffle %.0f ms %.0f MB, ratio %.2f\n",
                ambrelPlay.medianMs(), ambrelPlay.medianPss(), chromiumPlay.medianMs(), chromiumPlay.medianPss(),
                playRatio);
    std::printf("  embedded SWF: Ambrel %.0f ms %.0f MB, chromium + Ruffle %.0f ms %.0f MB, ratio %.2f\n",
                ambrelEmbed.medianMs(), ambrelEmbed.medianPss(), chromiumEmbed.medianMs(),
                chromiumEmbed.medianPss(), embedRatio);
    std::printf("  plain local page of the same colour: Ambrel %.0f ms %.0f MB (SWF / page %.2f)\n",
                ambrelPage.medianMs(), ambrelPage.medianPss(), pageRatio);
    const char* verdict = failures == 0 ? "" : ", runs failed";
    std::printf("summary: SWF on the play page to first frame | Ambrel %.0f ms, chromium + Ruffle %.0f ms, "
                "ratio %.2f; PSS %.0f vs %.0f MB | ratio <= 1.00 | %s%s\n",
                ambrelPlay.medianMs(), chromiumPlay.medianMs(), playRatio, ambrelPlay.medianPss(),
                chromiumPlay.medianPss(), playRatio <= 1.0 ? "met" : "NOT met", verdict);
    std::printf("summary: web page with an embedded SWF to first frame | Ambrel %.0f ms, chromium + Ruffle %.0f "
                "ms, ratio %.2f; PSS %.0f vs %.0f MB | ratio <= 1.00 | %s%s\n",
                ambrelEmbed.medianMs(), chromiumEmbed.medianMs(), embedRatio, ambrelEmbed.medianPss(),
                chromiumEmbed.medianPss(), embedRatio <= 1.0 ? "met" : "NOT met", verdict);
    return failures == 0 ? 0 : 1;
}
