// A SWF chosen on the play page -> its first frame drawn in the tab, against
// a plain local page opened the same way: this program plays the repair
// tool's end of the browser link, starts Ambrel on a blank local page, sends
// "url:file:///..." and watches the screen until the file's colours cover
// part of it. Each measurement runs in a fresh browser; SWF and page
// alternate. Once the colours show, it waits for the tab to settle and sums
// the PSS of the browser and every process it started (the engine's).
//
//   flash_play_bench [runs]      (default 10; run it under xvfb-run)

#include "BenchSupport.h"
#include "LocalSocket.h"
#include "QLinkBuffer.h"
#include "SwfWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 60000;
constexpr int kSettleMs = 3000;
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

// Starts the browser on `blank`, sends `file` over the link and waits until
// `colour` covers the screen's part that the file fills.
Sample measure(const QString& ambrel, const QString& blank, const QString& file, const QColor& colour)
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
        // The window and its first page come up before the file is chosen.
        QTest::qWait(2000);
        QElapsedTimer clock;
        clock.start();
        peer->write(QLinkBuffer::frame(QStringLiteral("url:") + QUrl::fromLocalFile(file).toString()));
        peer->flush();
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
        peer->abort();
    }
    browser.terminate();
    if (!browser.waitForFinished(10000)) {
        browser.kill();
        browser.waitForFinished(5000);
    }
    return sample;
}

} // namespace

int main(int argc, char** argv)
{
    bench::usePrivateEnvironment("flash-bench");
    QGuiApplication app(argc, argv);
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 10);
    const QString ambrel = QStringLiteral(AMBREL_PROGRAM);

    const QString folder = QDir::tempPath();
    const QString blank = folder + QStringLiteral("/blank.html");
    const QString page = folder + QStringLiteral("/page.html");
    const QString movie = folder + QStringLiteral("/movie.swf");
    swftest::Movie swf;
    swf.background = kPageColour;
    swf.compressed = true;
    if (!swftest::writeFile(blank, "<!DOCTYPE html><title>blank</title>") ||
        !swftest::writeFile(page, QStringLiteral("<!DOCTYPE html><title>page</title>"
                                                 "<body style=\"background: %1\"></body>")
                                      .arg(kPageColour.name())
                                      .toUtf8()) ||
        !swftest::writeFile(movie, swftest::swf(swf))) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }

    std::vector<double> swfMs, pageMs, swfPss, pagePss;
    int failures = 0;
    for (int round = 0; round < runs; ++round) {
        const Sample s = measure(ambrel, blank, movie, kPageColour);
        const Sample p = measure(ambrel, blank, page, kPageColour);
        if (s.ms < 0 || p.ms < 0) {
            ++failures;
            continue;
        }
        swfMs.push_back(s.ms);
        pageMs.push_back(p.ms);
        swfPss.push_back(s.pssMb);
        pagePss.push_back(p.pssMb);
        std::printf("round %d: SWF %.0f ms, %.0f MB; page %.0f ms, %.0f MB\n", round + 1, s.ms, s.pssMb, p.ms,
                    p.pssMb);
        std::fflush(stdout);
    }
    if (swfMs.empty()) {
        std::fprintf(stderr, "no run succeeded\n");
        return 1;
    }
    const double ratio = bench::median(swfMs) / bench::median(pageMs);
    std::printf("%zu runs (%d failed), medians: SWF chosen -> first frame %.0f ms, plain local page %.0f ms, "
                "ratio %.2f; PSS of the browser with the SWF tab %.0f MB, with the page tab %.0f MB\n",
                swfMs.size(), failures, bench::median(swfMs), bench::median(pageMs), ratio, bench::median(swfPss),
                bench::median(pagePss));
    std::printf(
        "summary: SWF chosen to first frame drawn | %.0f ms, %.2fx a plain local page; PSS %.0f MB vs "
        "%.0f MB | reported | %s\n",
        bench::median(swfMs), ratio, bench::median(swfPss), bench::median(pagePss), failures == 0 ? "measured" : "runs failed");
    return failures == 0 ? 0 : 1;
}
