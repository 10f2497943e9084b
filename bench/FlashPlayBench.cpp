// A SWF's first frame as a user sees it, Ambrel against what a user would
// otherwise run: Debian's chromium with Ruffle's web build (the same files,
// served from loopback http uncompressed, with a CDN's caching headers;
// Ruffle picks its module itself), configured as Ambrel configures the
// player (autoplay on, no unmute overlay, no splash).
//
// Each measurement starts a browser on a blank local page (chromium with a
// fresh profile) and lets it settle until its processes are idle. Then it
// opens a first SWF tab (cold) and, once that is drawn and the browser idle
// again, a second one of another colour (warm), each as a new tab: Ambrel by
// a "url:" message over the browser link, chromium through its DevTools
// endpoint on loopback (/json/new). The clock runs from that hand-over until
// the tab's colour covers half of the area it covers once drawn, the screen
// polled every few milliseconds; after each tab the PSS of the browser and
// every process below it is summed, once they are idle. Roads:
//   - play page: Ambrel opens the local file (file:///.../cold.swf), as from
//     the repair tool's play page; chromium a page that makes a Ruffle player
//     filling the window for the SWF;
//   - SWF by its http address: Ambrel opens the address; chromium the same
//     kind of page, for that address;
//   - embedded SWF: a page with an <embed> (for Ambrel a bare one, which its
//     detector gives the player; for chromium with ruffle.js on the page);
//   - control: a plain page of one colour, no SWF.
// Rounds run every road in both browsers, the order rotated each round.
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
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 60000;
// A browser counts as settled once its processes together used less than
// kIdleTicks of CPU time over the last kIdleWindowMs, but never before
// kSettleMinMs after its start (the window and its first page come up), and
// at the latest after kIdleMaxMs; after a tab is drawn, its PSS is read once
// the browser is idle again, or after kTabIdleMaxMs.
constexpr int kSettleMinMs = 3000;
constexpr int kIdleWindowMs = 1000;
constexpr long kIdleTicksPerSecond = 20;
constexpr int kIdleMaxMs = 10000;
constexpr int kTabIdleMaxMs = 4000;
// The old yardstick gave chromium its address 2 s after start; what its
// processes still had to do from then on is reported.
constexpr int kEarlyMs = 2000;
// The colour counts as drawn from kMinDrawn pixels on; the area it covers
// once drawn is the count kHoldMs later, and the first frame is the first
// poll that saw at least kStageShare of that area.
constexpr int kMinDrawn = 10000;
constexpr int kHoldMs = 700;
constexpr double kStageShare = 0.5;
constexpr int kPollMs = 2;

enum class Road { Play, Http, Embed, Plain };
constexpr std::array<Road, 4> kRoads{Road::Play, Road::Http, Road::Embed, Road::Plain};
enum Engine { kAmbrel, kChromium };
// The first SWF tab a browser opens, and the second.
constexpr std::array<const char*, 2> kTabs{"cold", "warm"};
const std::array<QColor, 2> kColours{QColor(0x20, 0x90, 0x50), QColor(0x90, 0x30, 0xa0)};

const char* roadName(Road road)
{
    switch (road) {
    case Road::Play:
        return "play page";
    case Road::Http:
        return "SWF by http address";
    case Road::Embed:
        return "embedded SWF";
    case Road::Plain:
        return "plain page (control)";
    }
    return "";
}

// Pixels of `colour` on the screen, every other pixel of every other row
// looked at (so each counts four times).
int pixelsOf(const QColor& colour)
{
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = colour.rgb();
    constexpr int kTolerance = 12;
    const auto near = [](int a, int b) { return std::abs(a - b) <= kTolerance; };
    int count = 0;
    for (int y = 0; y < image.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb pixel = line[x];
            if (near(qRed(pixel), qRed(wanted)) && near(qGreen(pixel), qGreen(wanted)) &&
                near(qBlue(pixel), qBlue(wanted))) {
                ++count;
            }
        }
    }
    return 4 * count;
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

// The contents of /proc/<pid>/<file> of every process in the tree that
// still runs.
std::vector<QByteArray> readTree(int root, const QString& file)
{
    std::vector<QByteArray> contents;
    for (int pid : processTree(root)) {
        QFile entry(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
        if (entry.open(QIODevice::ReadOnly)) {
            contents.push_back(entry.readAll());
        }
    }
    return contents;
}

double pssMegabytes(int root)
{
    double kilobytes = 0;
    for (const QByteArray& rollup : readTree(root, QStringLiteral("smaps_rollup"))) {
        for (const QByteArray& line : rollup.split('\n')) {
            if (line.startsWith("Pss:")) {
                kilobytes += line.mid(4).trimmed().split(' ').value(0).toDouble();
            }
        }
    }
    return kilobytes / 1024;
}

// CPU time (user and system, in clock ticks) of the process tree.
long cpuTicks(int root)
{
    long ticks = 0;
    for (const QByteArray& line : readTree(root, QStringLiteral("stat"))) {
        // After the command's ")": state is field 3, utime 14 and stime 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12) {
            ticks += fields[11].toLong() + fields[12].toLong();
        }
    }
    return ticks;
}

// Waits until the tree is idle (see kIdleTicksPerSecond), at least `minMs`
// and at most `maxMs`; returns the milliseconds waited.
double waitIdle(int root, int minMs, int maxMs)
{
    QElapsedTimer clock;
    clock.start();
    constexpr int kStepMs = 100;
    std::vector<long> history{cpuTicks(root)};
    const std::size_t window = kIdleWindowMs / kStepMs;
    const long idleTicks = kIdleTicksPerSecond * kIdleWindowMs / 1000;
    while (clock.elapsed() < maxMs) {
        QTest::qWait(kStepMs);
        history.push_back(cpuTicks(root));
        if (clock.elapsed() >= minMs && history.size() > window &&
            history.back() - history[history.size() - 1 - window] <= idleTicks) {
            break;
        }
    }
    return double(clock.elapsed());
}

// Every request the server saw, with its time.
class RequestLog
{
public:
    void add(const std::string& target)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hits.push_back({target, Clock::now()});
    }
    // Milliseconds from `since` to the first later request whose target
    // contains `part`; -1 when there was none.
    double after(Clock::time_point since, const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Hit& hit : m_hits) {
            if (hit.at >= since && hit.target.find(part) != std::string::npos) {
                return std::chrono::duration<double, std::milli>(hit.at - since).count();
            }
        }
        return -1;
    }

private:
    struct Hit
    {
        std::string target;
        Clock::time_point at;
    };
    mutable std::mutex m_mutex;
    std::vector<Hit> m_hits;
};

// One tab: hand-over -> first frame, and the server's first requests after
// the hand-over (-1 when the browser asked the server for none) for the tab's
// page, the player's loader (ruffle.js), its core chunk (which the loader
// asks for once it runs), its module, the SWF, and the embedded SWF page's
// marks of when the page began to compile the module and when it had it
// instantiated; the settled PSS.
struct Tab
{
    double ms = -1;
    double pageMs = -1;
    double loaderMs = -1;
    double coreMs = -1;
    double moduleMs = -1;
    double compileMs = -1;
    double instantiatedMs = -1;
    double swfMs = -1;
    double pssMb = 0;
};

// A browser started on the blank page; it opens addresses as new tabs.
class Browser
{
public:
    virtual ~Browser() = default;

    // Starts the browser and waits until it is settled; false when it did
    // not come up.
    bool start(const QString& blankUrl)
    {
        QElapsedTimer clock;
        clock.start();
        if (!launch(blankUrl)) {
            return false;
        }
        QTest::qWait(int(std::max<qint64>(0, kEarlyMs - clock.elapsed())));
        const long early = cpuTicks(processId());
        waitIdle(processId(), int(std::max<qint64>(0, kSettleMinMs - clock.elapsed())), kIdleMaxMs);
        m_settledMs = double(clock.elapsed());
        m_lateCpuMs = double(cpuTicks(processId()) - early) * 1000 / double(sysconf(_SC_CLK_TCK));
        return true;
    }
    // Hands the address over, to open in a new tab.
    virtual void open(const QString& url) = 0;
    int processId() const { return int(m_process.processId()); }
    double settledMs() const { return m_settledMs; }
    // CPU time the browser's processes used from kEarlyMs after the start
    // until they settled.
    double lateCpuMs() const { return m_lateCpuMs; }

    void stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

protected:
    // Starts the program on the page; true once it can take addresses.
    virtual bool launch(const QString& blankUrl) = 0;

    QProcess m_process;

private:
    double m_settledMs = 0;
    double m_lateCpuMs = 0;
};

class AmbrelBrowser : public Browser
{
public:
    explicit AmbrelBrowser(QString program) : m_program(std::move(program)) {}
    ~AmbrelBrowser() override
    {
        if (m_peer) {
            m_peer->abort();
        }
        stop();
    }

    void open(const QString& url) override
    {
        m_peer->write(QLinkBuffer::frame(QStringLiteral("url:") + url));
        m_peer->flush();
    }

protected:
    bool launch(const QString& blankUrl) override
    {
        const QString socketPath = plat::localServerPath(QStringLiteral("torvane_browser"));
        QLocalServer::removeServer(socketPath);
        if (!m_link.listen(socketPath)) {
            std::fprintf(stderr, "cannot listen on %s\n", qPrintable(socketPath));
            return false;
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(m_program, {QStringLiteral("url:") + blankUrl});
        if (!m_process.waitForStarted(10000) ||
            !(m_link.hasPendingConnections() || m_link.waitForNewConnection(kWaitMs))) {
            return false;
        }
        m_peer = m_link.nextPendingConnection();
        return true;
    }

private:
    QString m_program;
    QLocalServer m_link;
    QLocalSocket* m_peer = nullptr;
};

class ChromiumBrowser : public Browser
{
public:
    ChromiumBrowser(QString program, QString profile)
        : m_program(std::move(program)), m_profile(std::move(profile))
    {
    }
    ~ChromiumBrowser() override
    {
        stop();
        QDir(m_profile).removeRecursively();
    }

    void open(const QString& url) override
    {
        m_request = std::make_unique<QTcpSocket>();
        m_request->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (!m_request->waitForConnected(5000)) {
            std::fprintf(stderr, "no DevTools endpoint on port %u\n", unsigned(m_port));
            return;
        }
        m_request->write(QStringLiteral("PUT /json/new?%1 HTTP/1.1\r\nHost: 127.0.0.1:%2\r\n"
                                        "Connection: close\r\n\r\n")
                             .arg(url)
                             .arg(m_port)
                             .toUtf8());
        m_request->flush();
    }

protected:
    bool launch(const QString& blankUrl) override
    {
        // It complains at length of the missing session bus.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        const QSize screen = QGuiApplication::primaryScreen()->size();
        // Root may run chromium only without its sandbox; --test-type keeps
        // the bar that warns of that from shifting the page.
        m_process.start(
            m_program,
            {QStringLiteral("--no-sandbox"), QStringLiteral("--test-type"),
             QStringLiteral("--user-data-dir=") + m_profile, QStringLiteral("--no-first-run"),
             QStringLiteral("--no-default-browser-check"), QStringLiteral("--password-store=basic"),
             QStringLiteral("--disable-background-networking"),
             QStringLiteral("--remote-debugging-address=127.0.0.1"),
             QStringLiteral("--remote-debugging-port=0"), QStringLiteral("--window-position=0,0"),
             QStringLiteral("--window-size=%1,%2").arg(screen.width()).arg(screen.height()), blankUrl});
        // The DevTools endpoint's port, in the profile once it listens.
        QFile portFile(m_profile + QStringLiteral("/DevToolsActivePort"));
        if (!m_process.waitForStarted(10000) ||
            !QTest::qWaitFor([&] { return portFile.exists() && portFile.size() > 0; }, kWaitMs) ||
            !portFile.open(QIODevice::ReadOnly)) {
            return false;
        }
        m_port = quint16(portFile.readLine().trimmed().toUInt());
        return m_port != 0;
    }

private:
    QString m_program;
    QString m_profile;
    quint16 m_port = 0;
    std::unique_ptr<QTcpSocket> m_request;
};

// From the hand-over until `colour` is drawn (see kStageShare); then the
// settled PSS of the browser's processes.
Tab watch(Browser& browser, const QString& url, const QColor& colour, const RequestLog& log)
{
    Tab tab;
    std::vector<std::pair<double, int>> polls;
    QElapsedTimer clock;
    const Clock::time_point handedOver = Clock::now();
    clock.start();
    browser.open(url);
    double drawnAt = -1;
    while (clock.elapsed() < kWaitMs) {
        const int count = pixelsOf(colour);
        const double now = double(clock.nsecsElapsed()) / 1e6;
        polls.emplace_back(now, count);
        if (drawnAt < 0 && count >= kMinDrawn) {
            drawnAt = now;
        }
        if (drawnAt >= 0 && now - drawnAt >= kHoldMs) {
            break;
        }
        QTest::qWait(kPollMs);
    }
    if (drawnAt < 0) {
        return tab;
    }
    const int area = polls.back().second;
    for (const auto& [at, count] : polls) {
        if (count >= kStageShare * area) {
            tab.ms = at;
            break;
        }
    }
    for (const char* part : {"play?", "embed?", "plain?"}) {
        const double at = log.after(handedOver, part);
        if (at >= 0 && (tab.pageMs < 0 || at < tab.pageMs)) {
            tab.pageMs = at;
        }
    }
    tab.loaderMs = log.after(handedOver, "/ruffle.js");
    tab.coreMs = log.after(handedOver, "/core.ruffle.");
    tab.moduleMs = log.after(handedOver, ".wasm");
    tab.compileMs = log.after(handedOver, "/mark?compile");
    tab.instantiatedMs = log.after(handedOver, "/mark?instantiated");
    tab.swfMs = log.after(handedOver, "/swf/");
    waitIdle(browser.processId(), 0, kTabIdleMaxMs);
    tab.pssMb = pssMegabytes(browser.processId());
    return tab;
}

struct Series
{
    std::vector<double> ms, pageMs, loaderMs, coreMs, moduleMs, compileMs, instantiatedMs, swfMs, pss;
    void add(const Tab& tab)
    {
        ms.push_back(tab.ms);
        pageMs.push_back(tab.pageMs);
        loaderMs.push_back(tab.loaderMs);
        coreMs.push_back(tab.coreMs);
        moduleMs.push_back(tab.moduleMs);
        compileMs.push_back(tab.compileMs);
        instantiatedMs.push_back(tab.instantiatedMs);
        swfMs.push_back(tab.swfMs);
        pss.push_back(tab.pssMb);
    }
};

// The median of the values seen (>= 0); -1 when there were none.
double seenMedian(const std::vector<double>& values)
{
    std::vector<double> seen;
    std::copy_if(values.begin(), values.end(), std::back_inserter(seen), [](double v) { return v >= 0; });
    return seen.empty() ? -1 : bench::median(seen);
}

std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

std::string tabOf(const testhttp::RecordedRequest& request)
{
    return request.query == kTabs[1] ? kTabs[1] : kTabs[0];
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
    std::map<std::string, QByteArray> swfs;
    std::map<std::string, QString> localSwfs;
    bool written = swftest::writeFile(blank, "<!DOCTYPE html><title>blank</title>");
    for (std::size_t i = 0; i < kTabs.size(); ++i) {
        swftest::Movie movie;
        movie.background = kColours[i];
        movie.compressed = true;
        swfs[kTabs[i]] = swftest::swf(movie);
        localSwfs[kTabs[i]] = folder + QStringLiteral("/%1.swf").arg(QLatin1String(kTabs[i]));
        written = written && swftest::writeFile(localSwfs[kTabs[i]], swfs[kTabs[i]]);
    }
    if (!written) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }

    // The same player files Ambrel serves, over loopback http, cached as a
    // CDN has them cached (a day, as unpkg and jsDelivr at least). A CDN
    // compresses them once, long before any request; over loopback a smaller
    // body saves no time, so they go out as they are (the server compresses
    // nothing on the fly) and chromium is spared only the decoding.
    testhttp::TestHttpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", server.errorString().c_str());
        return 1;
    }
    RequestLog log;
    const QStringList playerFiles = QDir(playerFolder).entryList(QDir::Files);
    if (!playerFiles.contains(QStringLiteral("ruffle.js"))) {
        std::fprintf(stderr, "no player files in %s\n", qPrintable(playerFolder));
        return 1;
    }
    const std::vector<testhttp::Header> cached{{"Cache-Control", "public, max-age=86400"}};
    for (const QString& name : playerFiles) {
        QFile file(playerFolder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        const std::string type = name.endsWith(QLatin1String(".wasm")) ? "application/wasm"
                                 : name.endsWith(QLatin1String(".js")) ? "text/javascript"
                                                                       : "text/plain";
        const testhttp::CannedResponse answer{200, text(file.readAll()), type, cached};
        server.setRoute("/player/" + name.toStdString(),
                        [&log, answer](const testhttp::RecordedRequest& req) {
                            log.add(req.target);
                            return answer;
                        });
    }
    for (const auto& [tab, bytes] : swfs) {
        const testhttp::CannedResponse answer{200, text(bytes), "application/x-shockwave-flash"};
        server.setRoute("/swf/" + tab + ".swf", [&log, answer](const testhttp::RecordedRequest& req) {
            log.add(req.target);
            return answer;
        });
    }
    server.setRoute("/favicon.ico", testhttp::CannedResponse{404});
    // What Ambrel's player gets: autoplay on, no unmute overlay, no splash.
    const std::string config =
        "<script>window.RufflePlayer = {config: {autoplay: 'on', unmuteOverlay: 'hidden',"
        " splashScreen: false, letterbox: 'on'}};</script>"
        "<script src=\"/player/ruffle.js\"></script>";
    const auto page = [&log](const std::string& path, std::function<std::string(const std::string&)> body) {
        return [&log, path, body](const testhttp::RecordedRequest& req) {
            log.add(req.target);
            return testhttp::CannedResponse{200,
                                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                                                path + "</title>" + body(tabOf(req)) + "</html>",
                                            "text/html"};
        };
    };
    // Marks, as requests to the server, when the page starts to compile the
    // player's module and when it has it instantiated (the player's own
    // calls of WebAssembly, whichever it uses).
    server.setRoute("/mark", [&log](const testhttp::RecordedRequest& req) {
        log.add(req.target);
        return testhttp::CannedResponse{204};
    });
    const std::string marks =
        "<script>(function () { var mark = function (name) { fetch('/mark?' + name).catch(function () {}); };"
        "['instantiateStreaming', 'compileStreaming', 'instantiate', 'compile'].forEach(function (name) {"
        "var call = WebAssembly[name]; if (typeof call !== 'function') { return; }"
        "WebAssembly[name] = function () { mark('compile'); return call.apply(this, arguments).then("
        "function (result) { mark('instantiated'); return result; }); }; }); })();</script>";
    const auto embed = [&marks](const std::string& tab) {
        return marks + "</head><body><embed src=\"/swf/" + tab + ".swf\" width=\"400\" height=\"300\">";
    };
    server.setRoute("/embed", page("embed", [&](const std::string& tab) { return embed(tab) + "</body>"; }));
    server.setRoute("/peer-embed",
                    page("embed", [&](const std::string& tab) { return config + embed(tab) + "</body>"; }));
    // Ambrel's player page, made the same way.
    server.setRoute("/peer-play", page("play", [&](const std::string& tab) {
                        return "<style>html, body { margin: 0; width: 100%; height: 100%; overflow: hidden;"
                               " background: #000; } #player { display: block; width: 100%; height: 100%; }"
                               "</style></head><body>" +
                               config +
                               "<script>(function () {"
                               "var player = window.RufflePlayer.newest().createPlayer();"
                               "player.id = 'player'; document.body.appendChild(player);"
                               "player.ruffle().load({url: '/swf/" +
                               tab + ".swf'});})();</script></body>";
                    }));
    server.setRoute("/plain", page("plain", [](const std::string& tab) {
                        return "</head><body style=\"background: " +
                               kColours[tab == kTabs[1] ? 1 : 0].name().toStdString() + "\"></body>";
                    }));

    const auto address = [&](Road road, Engine engine, int tab) {
        const std::string name = kTabs[std::size_t(tab)];
        switch (road) {
        case Road::Play:
            return engine == kAmbrel ? QUrl::fromLocalFile(localSwfs[name]).toString()
                                     : QString::fromStdString(server.url("/peer-play?" + name));
        case Road::Http:
            return engine == kAmbrel ? QString::fromStdString(server.url("/swf/" + name + ".swf"))
                                     : QString::fromStdString(server.url("/peer-play?" + name));
        case Road::Embed:
            return QString::fromStdString(
                server.url((engine == kAmbrel ? "/embed?" : "/peer-embed?") + name));
        case Road::Plain:
            return QString::fromStdString(server.url("/plain?" + name));
        }
        return QString();
    };

    // Every road in both browsers, one after the other; the order turns by one
    // place each round, so that each takes every place in turn.
    std::vector<std::pair<Road, Engine>> order;
    for (Road road : kRoads) {
        order.emplace_back(road, kAmbrel);
        order.emplace_back(road, kChromium);
    }
    std::map<std::tuple<Road, Engine, int>, Series> results;
    std::map<Engine, std::vector<double>> settled, lateCpu;
    const QString blankUrl = QUrl::fromLocalFile(blank).toString();
    int failures = 0;
    int chromiumRuns = 0;
    for (int round = 0; round < runs; ++round) {
        if (round > 0) {
            std::rotate(order.begin(), order.begin() + 1, order.end());
        }
        for (const auto& [road, engine] : order) {
            std::unique_ptr<Browser> browser;
            if (engine == kAmbrel) {
                browser = std::make_unique<AmbrelBrowser>(ambrel);
            } else {
                browser = std::make_unique<ChromiumBrowser>(
                    chromium, QDir::tempPath() + QStringLiteral("/chromium-%1").arg(++chromiumRuns));
            }
            const char* engineName = engine == kAmbrel ? "Ambrel" : "chromium";
            if (!browser->start(blankUrl)) {
                std::printf("round %d, %s, %s: the browser did not start\n", round + 1, roadName(road),
                            engineName);
                ++failures;
                continue;
            }
            settled[engine].push_back(browser->settledMs());
            lateCpu[engine].push_back(browser->lateCpuMs());
            std::printf("round %d, %s, %s (settled after %.0f ms):", round + 1, roadName(road), engineName,
                        browser->settledMs());
            for (int tab = 0; tab < int(kTabs.size()); ++tab) {
                const Tab result =
                    watch(*browser, address(road, engine, tab), kColours[std::size_t(tab)], log);
                if (result.ms < 0) {
                    std::printf(" %s never drawn;", kTabs[std::size_t(tab)]);
                    ++failures;
                    break;
                }
                results[{road, engine, tab}].add(result);
                std::printf(" %s %.0f ms (page %.0f, loader %.0f, core %.0f, module %.0f, compile %.0f-%.0f, "
                            "SWF %.0f) %.0f MB;",
                            kTabs[std::size_t(tab)], result.ms, result.pageMs, result.loaderMs, result.coreMs,
                            result.moduleMs, result.compileMs, result.instantiatedMs, result.swfMs,
                            result.pssMb);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    server.stop();

    std::printf(
        "\n%d rounds (%d measurements failed); medians; hand-over -> first frame (server's first request "
        "for the page, the player's loader, its core chunk, the module, the SWF); PSS of the browser's "
        "processes after the tab\n",
        runs, failures);
    std::printf(
        "settled after start: Ambrel %.0f ms, chromium %.0f ms; CPU time from %d ms after start until "
        "settled: Ambrel %.0f ms, chromium %.0f ms\n",
        bench::median(settled[kAmbrel]), bench::median(settled[kChromium]), kEarlyMs,
        bench::median(lateCpu[kAmbrel]), bench::median(lateCpu[kChromium]));
    bool met = failures == 0;
    for (Road road : kRoads) {
        double ratio[2] = {0, 0};
        double pssRatio[2] = {0, 0};
        double ms[2][2] = {};
        double pss[2][2] = {};
        for (int tab = 0; tab < 2; ++tab) {
            for (Engine engine : {kAmbrel, kChromium}) {
                const Series& s = results[{road, engine, tab}];
                ms[engine][tab] = seenMedian(s.ms);
                pss[engine][tab] = seenMedian(s.pss);
                std::printf("  %-22s %-5s %-8s %6.0f ms (page %5.0f, loader %5.0f, core %5.0f, module %5.0f, "
                            "compile %5.0f-%5.0f, SWF %5.0f) %5.0f MB\n",
                            roadName(road), kTabs[std::size_t(tab)],
                            engine == kAmbrel ? "Ambrel" : "chromium", ms[engine][tab], seenMedian(s.pageMs),
                            seenMedian(s.loaderMs), seenMedian(s.coreMs), seenMedian(s.moduleMs),
                            seenMedian(s.compileMs), seenMedian(s.instantiatedMs), seenMedian(s.swfMs),
                            pss[engine][tab]);
            }
            ratio[tab] = ms[kAmbrel][tab] / ms[kChromium][tab];
            pssRatio[tab] = pss[kAmbrel][tab] / pss[kChromium][tab];
        }
        if (road == Road::Plain) {
            std::printf(
                "summary: %s, tab open to page drawn, cold / warm | Ambrel %.0f / %.0f ms, chromium %.0f "
                "/ %.0f ms, ratio %.2f / %.2f | none (what opening any tab costs) | control\n",
                roadName(road), ms[kAmbrel][0], ms[kAmbrel][1], ms[kChromium][0], ms[kChromium][1], ratio[0],
                ratio[1]);
            continue;
        }
        const bool roadMet = ratio[0] <= 1.0 && ratio[1] <= 1.0 && pssRatio[1] <= 1.0;
        met = met && roadMet;
        std::printf(
            "summary: %s to first frame, cold / warm tab | Ambrel %.0f / %.0f ms, chromium + Ruffle %.0f "
            "/ %.0f ms, ratio %.2f / %.2f; PSS after tab 1 / 2 %.0f / %.0f vs %.0f / %.0f MB, ratio "
            "%.2f / %.2f | ratios <= 1.00, PSS after tab 2 <= 1.00 | %s%s\n",
            roadName(road), ms[kAmbrel][0], ms[kAmbrel][1], ms[kChromium][0], ms[kChromium][1], ratio[0],
            ratio[1], pss[kAmbrel][0], pss[kAmbrel][1], pss[kChromium][0], pss[kChromium][1], pssRatio[0],
            pssRatio[1], roadMet ? "met" : "NOT met", failures == 0 ? "" : ", measurements failed");
    }
    std::printf("all goals %s\n", met ? "met" : "NOT met");
    return failures == 0 ? 0 : 1;
}
