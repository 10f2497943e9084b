// QHttpDownload: fresh and resumed downloads, what reaches the file, failure
// codes, the watchdog's restart, and ending the thread.

#include "HRequest.h"
#include "HttpTestUtil.h"
#include "QHttpDownload.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using httptest::payload;
using httptest::qs;
using testhttp::CannedResponse;
using testhttp::RangeMode;
using testhttp::RecordedRequest;
using testhttp::TestHttpServer;

namespace {

// Records the download's signals, in order, on the test's thread.
class Watcher : public QObject
{
public:
    explicit Watcher(QHttpDownload* download)
    {
        connect(download, &QHttpDownload::signal_error, this, [this](int code) {
            errors.push_back(code);
            done = true;
        });
        connect(download, &QHttpDownload::signal_progress, this, [this](qlonglong received, qlonglong total) {
            progress.push_back({received, total});
        });
        connect(download, &QHttpDownload::signal_finished, this, [this] {
            ++finished;
            done = true;
        });
        connect(download, &QHttpDownload::signal_http_start, this, [this] { ++starts; });
        connect(download, &QHttpDownload::signal_http_end, this, [this] { ++ends; });
    }

    bool wait()
    {
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        // Let the queued signals that followed the verdict arrive too.
        QCoreApplication::processEvents();
        return done;
    }

    std::vector<int> errors;
    std::vector<std::pair<qlonglong, qlonglong>> progress;
    int finished = 0;
    int starts = 0;
    int ends = 0;
    bool done = false;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Whether this process still holds the file open.
bool isOpen(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == target) {
            return true;
        }
    }
    return false;
}

class QHttpDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString();
        ASSERT_TRUE(dir.isValid());
        save = dir.path() + "/file.bin";
    }

    TestHttpServer server;
    QTemporaryDir dir;
    QString save;
    const std::string source = payload(200000);
};

// Fault: a fresh download differs from the source, or ends without the final
// progress and finished signals.
TEST_F(QHttpDownloadTest, FreshFileEqualsTheSource)
{
    server.setRoute("/file", CannedResponse{200, source, "application/octet-stream"});
    QHttpDownload download;
    download.setUrl(qs(server.url("/file")));
    download.setSavePath(save);
    EXPECT_EQ(download.getSavePath(), save);
    Watcher watcher(&download);
    download.start();
    ASSERT_TRUE(watcher.wait());
    download.wait();
    EXPECT_TRUE(watcher.errors.empty());
    EXPECT_EQ(watcher.finished, 1);
    ASSERT_FALSE(watcher.progress.empty());
    const qlonglong size = static_cast<qlonglong>(source.size());
    EXPECT_EQ(watcher.progress.back(), std::make_pair(size, size));
    EXPECT_EQ(watcher.starts, 1);
    EXPECT_EQ(watcher.ends, 1);
    EXPECT_EQ(readAll(save), QByteArray::fromStdString(source));
    EXPECT_FALSE(server.lastRequest().hasHeader("Range"));
}

// Fault: the update check and the installer connect by signature text with
// qint64 arguments; a signal that Qt cannot match to those texts leaves them
// without progress, errors or the end of the download.
TEST(QHttpDownloadSignatureTest, CallersSignatureTextsConnect)
{
    QHttpDownload download;
    QHttpDownload relay;
    QSignalSpy error(&relay, &QHttpDownload::signal_error);
    QSignalSpy progress(&relay, &QHttpDownload::signal_progress);
    QSignalSpy finished(&relay, &QHttpDownload::signal_finished);
    EXPECT_TRUE(QObject::connect(&download, "2signal_error(int)", &relay, SIGNAL(signal_error(int))));
    EXPECT_TRUE(QObject::connect(&download, "2signal_progress(qint64, qint64)", &relay,
                                 "2signal_progress(qint64,qint64)"));
    EXPECT_TRUE(QObject::connect(&download, "2signal_finished()", &relay, SIGNAL(signal_finished())));
    emit download.signal_error(1026);
    emit download.signal_progress(5, 9);
    emit download.signal_finished();
    ASSERT_EQ(error.count(), 1);
    EXPECT_EQ(error.at(0).at(0).toInt(), 1026);
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(0).toLongLong(), 5);
    EXPECT_EQ(progress.at(0).at(1).toLongLong(), 9);
    EXPECT_EQ(finished.count(), 1);
}

// Fault: a resumed download corrupts the file: bytes appended twice, a whole
// body appended to a prefix, a complete file never repaired, or stale bytes
// kept because the server's whole answer was as long as the file.
TEST_F(QHttpDownloadTest, ResumeGivesTheSourceWhateverTheServerDoes)
{
    const qlonglong size = static_cast<qlonglong>(source.size());
    const struct
    {
        const char* name;
        RangeMode range;
        std::string existing;
        std::string firstRange; // Range header of the first request
        size_t requests;
    } cases[] = {
        {"range honoured", RangeMode::Honour, source.substr(0, 70000), "bytes=70000-", 1},
        {"range ignored", RangeMode::Ignore, source.substr(0, 70000), "bytes=70000-", 1},
        {"complete file, range ignored", RangeMode::Ignore, source, "bytes=200000-", 1},
        {"stale file as long as the source, range ignored", RangeMode::Ignore,
         std::string(source.size(), 's'), "bytes=200000-", 1},
        {"complete file (416)", RangeMode::Honour, source, "bytes=200000-", 2},
        {"foreign longer file (416)", RangeMode::Honour, source + "trailing junk", "bytes=200013-", 2},
        {"empty file", RangeMode::Honour, "", "", 1},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        CannedResponse file{200, source, "application/octet-stream"};
        file.range = c.range;
        server.setRoute("/file", file);
        writeFile(save, c.existing);
        QHttpDownload download;
        download.setUrl(qs(server.url("/file")));
        download.setSavePath(save);
        Watcher watcher(&download);
        download.start();
        ASSERT_TRUE(watcher.wait()) << c.name;
        download.wait();
        EXPECT_TRUE(watcher.errors.empty())
            << c.name << " error " << (watcher.errors.empty() ? 0 : watcher.errors[0]);
        EXPECT_EQ(watcher.finished, 1) << c.name;
        ASSERT_FALSE(watcher.progress.empty()) << c.name;
        EXPECT_EQ(watcher.progress.back(), std::make_pair(size, size)) << c.name;
        EXPECT_EQ(readAll(save), QByteArray::fromStdString(source)) << c.name;
        const auto seen = server.requests("/file");
        ASSERT_EQ(seen.size(), c.requests) << c.name;
        EXPECT_EQ(seen[0].header("Range"), c.firstRange) << c.name;
        if (c.requests > 1) {
            EXPECT_FALSE(seen[1].hasHeader("Range")) << c.name << ": the retry starts from byte 0";
        }
    }
}

// Fault: a partial file emptied or overwritten by an answer that is not the
// file's (an error page to the resumed request), or by a 206 for other bytes
// than asked appended as if it fitted.
TEST_F(QHttpDownloadTest, AnswersThatAreNotTheFileLeaveThePartialFile)
{
    const std::string partial = source.substr(0, 70000);
    server.setRoute("/missing", CannedResponse{404, "<html>not here</html>"});
    server.setRoute("/wrong-range", CannedResponse{206,
                                                   source.substr(90000),
                                                   "application/octet-stream",
                                                   {{"Content-Range", "bytes 90000-199999/200000"}}});
    const struct
    {
        const char* name;
        const char* path;
        int error;
        QByteArray content;
        size_t requests;
    } cases[] = {
        {"404 to a resumed request", "/missing", 404, QByteArray::fromStdString(partial), 1},
        // The retry from byte 0 gets the same wrong bytes and keeps none.
        {"206 for other bytes", "/wrong-range", CURLE_RANGE_ERROR, QByteArray(), 2},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        writeFile(save, partial);
        QHttpDownload download;
        download.setUrl(qs(server.url(c.path)));
        download.setSavePath(save);
        Watcher watcher(&download);
        download.start();
        ASSERT_TRUE(watcher.wait()) << c.name;
        download.wait();
        EXPECT_EQ(watcher.errors, std::vector<int>{c.error}) << c.name;
        EXPECT_EQ(watcher.finished, 0) << c.name;
        EXPECT_EQ(readAll(save), c.content) << c.name;
        const auto seen = server.requests(c.path);
        ASSERT_EQ(seen.size(), c.requests) << c.name;
        EXPECT_EQ(seen[0].header("Range"), "bytes=70000-") << c.name;
    }
}

// Fault: progress of a resumed download counts from the resume point instead
// of from the start of the file.
TEST_F(QHttpDownloadTest, ResumedProgressCountsFromTheStartOfTheFile)
{
    const qlonglong size = static_cast<qlonglong>(source.size());
    const qlonglong existing = 50000;
    CannedResponse file{200, source, "application/octet-stream"};
    file.range = RangeMode::Honour;
    // A pause in the middle lets progress be reported before the end.
    file.stallAfter = 60000;
    file.stallFor = 150ms;
    server.setRoute("/file", file);
    writeFile(save, source.substr(0, existing));
    QHttpDownload download;
    QHttpDownload::Timing timing;
    timing.progressInterval = 0;
    download.setTiming(timing);
    download.setUrl(qs(server.url("/file")));
    download.setSavePath(save);
    Watcher watcher(&download);
    download.start();
    ASSERT_TRUE(watcher.wait());
    download.wait();
    EXPECT_EQ(watcher.finished, 1);
    ASSERT_GE(watcher.progress.size(), 2u) << "a progress report before the final one";
    for (const auto& p : watcher.progress) {
        EXPECT_GT(p.first, existing);
        EXPECT_LE(p.first, size);
        EXPECT_EQ(p.second, size);
    }
    EXPECT_EQ(watcher.progress.back(), std::make_pair(size, size));
    EXPECT_EQ(readAll(save), QByteArray::fromStdString(source));
}

// Fault: failures reported with the wrong code, reported as finished, or an
// error page written into the file.
TEST_F(QHttpDownloadTest, FailuresAndWhatReachesTheFile)
{
    server.setRoute("/missing", CannedResponse{404, "<html>not here</html>"});
    server.setRoute("/file", CannedResponse{200, source});
    server.setRoute("/to-ftp", CannedResponse{302, "", "text/plain", {{"Location", "ftp://127.0.0.1:1/x"}}});
    server.setRoute("/to-file", CannedResponse{302, "", "text/plain", {{"Location", "file:///etc/passwd"}}});
    server.setRoute("/moved", CannedResponse{302, "", "text/plain", {{"Location", "/file"}}});
    const struct
    {
        const char* name;
        QString url;
        QString path;
        int error; // 0: finished
        bool starts;
        QByteArray content; // expected file content when the file is readable
    } cases[] = {
        {"404 page", qs(server.url("/missing")), save, 404, true, ""},
        {"folder does not exist", qs(server.url("/file")), dir.path() + "/no/such/folder/f", 1026, false, {}},
        {"disk full", qs(server.url("/file")), "/dev/full", CURLE_WRITE_ERROR, true, {}},
        {"file URL", "file:///etc/passwd", save, CURLE_UNSUPPORTED_PROTOCOL, true, ""},
        {"redirect to ftp", qs(server.url("/to-ftp")), save, CURLE_UNSUPPORTED_PROTOCOL, true, ""},
        {"redirect to file", qs(server.url("/to-file")), save, CURLE_UNSUPPORTED_PROTOCOL, true, ""},
        {"redirect within http", qs(server.url("/moved")), save, 0, true, QByteArray::fromStdString(source)},
    };
    for (const auto& c : cases) {
        QFile::remove(save);
        QHttpDownload download;
        download.setUrl(c.url);
        download.setSavePath(c.path);
        Watcher watcher(&download);
        download.start();
        ASSERT_TRUE(watcher.wait()) << c.name;
        download.wait();
        QCoreApplication::processEvents();
        if (c.error == 0) {
            EXPECT_TRUE(watcher.errors.empty()) << c.name;
            EXPECT_EQ(watcher.finished, 1) << c.name;
        } else {
            EXPECT_EQ(watcher.errors, std::vector<int>{c.error}) << c.name;
            EXPECT_EQ(watcher.finished, 0) << c.name;
        }
        EXPECT_EQ(watcher.starts, c.starts ? 1 : 0) << c.name;
        EXPECT_EQ(watcher.ends, c.starts ? 1 : 0) << c.name;
        if (!c.content.isNull()) {
            EXPECT_EQ(readAll(c.path), c.content) << c.name;
        }
    }
}

// Fault: the download does not verify the server, or ignores the CA setting.
TEST_F(QHttpDownloadTest, HttpsVerifiesAgainstTheCaFile)
{
    TestHttpServer secure(testhttp::Scheme::Https);
    ASSERT_TRUE(secure.start()) << secure.errorString();
    secure.setRoute("/file", CannedResponse{200, source});
    for (const bool withCa : {false, true}) {
        HRequest::setCaFile(withCa ? qs(TestHttpServer::caCertificatePath()) : QString());
        QFile::remove(save);
        QHttpDownload download;
        download.setUrl(qs(secure.url("/file")));
        download.setSavePath(save);
        Watcher watcher(&download);
        download.start();
        ASSERT_TRUE(watcher.wait());
        download.wait();
        if (withCa) {
            EXPECT_EQ(watcher.finished, 1);
            EXPECT_EQ(readAll(save), QByteArray::fromStdString(source));
        } else {
            EXPECT_EQ(watcher.errors, std::vector<int>{CURLE_PEER_FAILED_VERIFICATION});
            EXPECT_EQ(readAll(save), QByteArray());
        }
    }
    HRequest::setCaFile(QString());
}

// Fault: a stalled transfer is never restarted, or the restart starts the file
// over instead of resuming it.
TEST_F(QHttpDownloadTest, WatchdogRestartsAStallAndResumes)
{
    std::atomic<int> calls{0};
    server.setRoute("/file", [&](const RecordedRequest&) {
        CannedResponse r{200, source, "application/octet-stream"};
        r.range = RangeMode::Honour;
        if (calls++ == 0) {
            r.stallAfter = 80000; // then silence until the server stops
        }
        return r;
    });
    QHttpDownload download;
    QHttpDownload::Timing timing;
    // Progress refreshes the watchdog far more often than it bites, so only
    // the stall (not a slow but moving transfer) can trigger the restart.
    timing.watchdogInterval = 100;
    timing.stallLimit = 1000;
    timing.restartPause = 20;
    timing.progressInterval = 20;
    download.setTiming(timing);
    download.setUrl(qs(server.url("/file")));
    download.setSavePath(save);
    Watcher watcher(&download);
    download.start();
    ASSERT_TRUE(watcher.wait());
    download.wait();
    EXPECT_TRUE(watcher.errors.empty()) << "the aborted run reports nothing";
    EXPECT_EQ(watcher.finished, 1);
    EXPECT_EQ(readAll(save), QByteArray::fromStdString(source));
    const auto seen = server.requests("/file");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].hasHeader("Range"));
    EXPECT_EQ(seen[1].header("Range"), "bytes=80000-");
    EXPECT_EQ(watcher.starts, 2);
}

// Fault: stop() or the destructor leaves the thread running behind the
// object, the file open, or reports a result for a stopped transfer.
TEST_F(QHttpDownloadTest, StopAndDestroyEndTheThreadAndCloseTheFile)
{
    CannedResponse stall{200, source};
    stall.stallAfter = 1000;
    server.setRoute("/file", stall);

    QHttpDownload idle;
    Watcher idleWatcher(&idle);
    idle.stop();
    QCoreApplication::processEvents();
    EXPECT_FALSE(idle.isRunning());
    EXPECT_FALSE(idleWatcher.done) << "stop while nothing runs changes nothing";

    QHttpDownload stopped;
    stopped.setUrl(qs(server.url("/file")));
    stopped.setSavePath(save);
    Watcher stoppedWatcher(&stopped);
    stopped.start();
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    stopped.stop();
    EXPECT_TRUE(stopped.isFinished());
    EXPECT_FALSE(isOpen(save));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stoppedWatcher.errors.empty());
    EXPECT_EQ(stoppedWatcher.finished, 0);

    std::atomic<bool> ended{false};
    auto* doomed = new QHttpDownload;
    QObject::connect(
        doomed, &QThread::finished, doomed, [&] { ended = true; }, Qt::DirectConnection);
    doomed->setUrl(qs(server.url("/file")));
    doomed->setSavePath(dir.path() + "/doomed.bin");
    doomed->start();
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    delete doomed;
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(isOpen(dir.path() + "/doomed.bin"));
}

} // namespace
