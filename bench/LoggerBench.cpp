// Throughput of qorv::logger against spdlog's asynchronous file logger:
// 1,000,000 records from 1 and from 8 threads, the same line layout, timed
// from the first record to the last byte in the file (close/flush included).
// Every file is counted afterwards: a lost record fails the run.

#include "logger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRecords = 1000000;

using Clock = std::chrono::steady_clock;

// Lines in every file of the folder; the qorv files are UTF-16LE.
long countLines(const QString& dir, bool utf16)
{
    long lines = 0;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        QFile file(dir + "/" + name);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        lines += utf16 ? bytes.count(QByteArray("\n\0", 2)) : bytes.count('\n');
    }
    return lines;
}

template <typename Body>
double timeThreads(int threads, Body body)
{
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(body, t, kRecords / threads + (t < kRecords % threads ? 1 : 0));
    }
    for (auto& worker : workers) {
        worker.join();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double runQorv(int threads, const QString& dir)
{
    const auto start = Clock::now();
    qorv::logger log((dir + "/").toStdWString());
    timeThreads(threads, [](int t, int count) {
        for (int i = 0; i < count; ++i) {
            QLOG_INFO(L"benchmark record %d from thread %d: %s", i, t, L"the quick brown fox");
        }
    });
    log.close();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double runSpdlog(int threads, const QString& dir)
{
    const auto start = Clock::now();
    spdlog::init_thread_pool(8192, 1);
    auto log =
        spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", (dir + "/spdlog.log").toStdString());
    spdlog::drop("bench");
    // Same layout as the qorv lines: time, two blanks, level, two colons,
    // message, source file and line.
    log->set_pattern("%Y-%m-%d %H:%M:%S  %l::%v (%g:%#)");
    timeThreads(threads, [&log](int t, int count) {
        for (int i = 0; i < count; ++i) {
            SPDLOG_LOGGER_CALL(log, spdlog::level::info, "benchmark record {} from thread {}: {}", i, t,
                               "the quick brown fox");
        }
    });
    // The blocking queue loses nothing; shutting the pool down waits until
    // its thread has written every queued record and the file is closed.
    log->flush();
    log.reset();
    spdlog::shutdown();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    std::printf("records per run: %d\n", kRecords);
    std::printf("%-8s %14s %14s %8s\n", "threads", "qorv rec/s", "spdlog rec/s", "ratio");
    bool complete = true;
    std::string ratios;
    for (int threads : {1, 8}) {
        QTemporaryDir qorvDir;
        QTemporaryDir spdDir;
        const double qorvSeconds = runQorv(threads, qorvDir.path());
        const double spdSeconds = runSpdlog(threads, spdDir.path());
        const long qorvLines = countLines(qorvDir.path(), true);
        const long spdLines = countLines(spdDir.path(), false);
        const double qorvRate = kRecords / qorvSeconds;
        const double spdRate = kRecords / spdSeconds;
        std::printf("%-8d %14.0f %14.0f %8.2f\n", threads, qorvRate, spdRate, qorvRate / spdRate);
        char part[64];
        std::snprintf(part, sizeof part, "%s%d threads %.2f", ratios.empty() ? "" : ", ", threads,
                      qorvRate / spdRate);
        ratios += part;
        if (qorvLines != kRecords || spdLines != kRecords) {
            std::printf("  lost records: qorv wrote %ld, spdlog wrote %ld\n", qorvLines, spdLines);
            complete = false;
        }
    }
    std::printf("summary: logger against spdlog | records/s ratio %s | - | %s\n", ratios.c_str(),
                complete ? "no record lost" : "records LOST");
    return complete ? 0 : 1;
}
