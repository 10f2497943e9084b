/*
 * Downloads one URL into one file on a QThread, resuming from the file's length. run() opens the
 * file for appending and performs one libcurl transfer through a multi handle, which stop() can
 * wake, plus at most one retry from byte 0. On the download thread, writeFile and progress feed
 * decideBody, which uses httprange to choose once per transfer between appending, starting over,
 * flagging a mismatch or discarding the body. signal_http_start and signal_http_end reach the
 * owner's thread, where a watchdog timer restarts a silent transfer. The threads share m_abort,
 * m_lastTick and m_multi, which is guarded by m_multiMutex.
 */
#include "QHttpDownload.h"

#include "FileSystem.h"
#include "HRequest.h"
#include "HttpRange.h"
#include "ScopeGuard.h"

#include <QFile>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>

namespace {

// Error code of a save file that cannot be opened.
constexpr int kFileError = 1026;

} // namespace

QHttpDownload::QHttpDownload(QObject* parent) : QThread(parent)
{
    // The object lives on the owner's thread, so these signals, emitted from run(), arrive there
    // queued; the watchdog timer is therefore started and killed on the owner's thread.
    connect(this, SIGNAL(signal_http_start()), this, SLOT(onHttpStart()));
    connect(this, SIGNAL(signal_http_end()), this, SLOT(onHttpEnd()));
    m_restartTimer.setSingleShot(true);
    // A new run reuses URL, path and timing; the file's length then picks the resume point.
    connect(&m_restartTimer, &QTimer::timeout, this, [this] { start(); });
}

QHttpDownload::~QHttpDownload()
{
    stop();
}

void QHttpDownload::setUrl(const QString& url)
{
    m_url = url;
}

void QHttpDownload::setSavePath(const QString& path)
{
    m_savePath = path;
}

const QString& QHttpDownload::getSavePath() const
{
    return m_savePath;
}

void QHttpDownload::setTiming(const Timing& timing)
{
    m_timing = timing;
}

void QHttpDownload::stop()
{
    // The pending restart is cancelled first, so it cannot start a run while this call waits.
    m_restartTimer.stop();
    closeTimer();
    if (isRunning()) {
        m_abort = true;
        {
            std::lock_guard<std::mutex> lock(m_multiMutex);
            // Under the mutex, so run()'s cleanup cannot free the handle between the check and the
            // wakeup.
            if (m_multi) {
                curl_multi_wakeup(m_multi);
            }
        }
        wait();
        // Cleared only after the thread has ended, so the next run starts unaborted.
        m_abort = false;
    }
    // With the tick at 0, the next onProgress emits at once.
    m_lastTick = 0;
}

void QHttpDownload::restart()
{
    stop();
    // The pause runs on a timer: the owner's thread is usually the GUI's.
    m_restartTimer.start(m_timing.restartPause);
}

void QHttpDownload::openTimer()
{
    if (m_timerId == -1) {
        m_timerId = startTimer(m_timing.watchdogInterval, Qt::CoarseTimer);
    }
}

void QHttpDownload::closeTimer()
{
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

void QHttpDownload::onHttpStart()
{
    // A start queued by a run that stop() has ended since must not arm the
    // watchdog, or it would restart a download the owner stopped.
    if (!isRunning()) {
        return;
    }
    openTimer();
    m_lastTick = tickCount();
}

void QHttpDownload::onHttpEnd()
{
    closeTimer();
}

void QHttpDownload::onProgress(qint64 received, qint64 total)
{
    // An unchanged count is skipped, since libcurl also calls back while nothing arrives.
    if (received == m_lastReceived) {
        return;
    }
    const quint64 now = tickCount();
    // E.g. last emission at 1000 ms with a 500 ms interval: a call at 1400 is skipped, one at 1600
    // emits. The offset turns transfer counts into file counts: 300 bytes on disk plus 200 of 700
    // received reports 500 of 1000.
    if (now - m_lastTick.load() > static_cast<quint64>(m_timing.progressInterval)) {
        emit signal_progress(received + m_resumeOffset, total + m_resumeOffset);
        m_lastTick = now;
    }
    m_lastReceived = received;
}

void QHttpDownload::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QThread::timerEvent(event);
        return;
    }
    // The tick moves only when a transfer starts or progress is emitted; checked every
    // watchdogInterval, so with the defaults a stall is caught after 15 to 20 s.
    const qint64 silent = static_cast<qint64>(tickCount() - m_lastTick.load());
    if (silent > m_timing.stallLimit) {
        restart();
    }
}

void QHttpDownload::run()
{
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* curl = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // Runs on every return; m_multi is cleared under the mutex before the handle is freed, so
    // stop() never wakes a freed handle.
    const ScopeGuard release([this, curl, multi] {
        {
            std::lock_guard<std::mutex> lock(m_multiMutex);
            m_multi = nullptr;
        }
        if (multi) {
            curl_multi_cleanup(multi);
        }
        if (curl) {
            curl_easy_cleanup(curl);
        }
        m_curl = nullptr;
        curl_global_cleanup();
    });
    if (!curl || !multi) {
        emit signal_error(CURLE_FAILED_INIT);
        return;
    }
    m_curl = curl;
    {
        std::lock_guard<std::mutex> lock(m_multiMutex);
        m_multi = multi;
    }

    m_resumeOffset = 0;
    // "ab+" creates a missing file, keeps an existing one's bytes and makes every write land at
    // the end.
    m_file = std::fopen(QFile::encodeName(m_savePath).constData(), "ab+");
    if (!m_file) {
        emit signal_error(kFileError);
        return;
    }
    // If the seek fails, the offset stays 0.
    if (::fseeko(m_file, 0, SEEK_END) == 0) {
        m_resumeOffset = std::max<qint64>(0, ::ftello(m_file));
    }

    long status = 0;
    CURLcode result = transfer(curl, multi, status);
    // Nothing lies past our length (416: the file is complete or not the
    // server's), or the server sent other bytes than those asked for: fetch
    // it again from byte 0.
    if (!m_abort && m_resumeOffset > 0 &&
        ((result == CURLE_OK && status == 416) || result == CURLE_RANGE_ERROR)) {
        // Truncating resets the offset to 0, so this retry can happen at most once; a failed
        // truncate ends as a write error with no second request.
        result = truncateFile() ? transfer(curl, multi, status) : CURLE_WRITE_ERROR;
    }

    // Buffered bytes reach the disk here; a full disk shows up now at the latest.
    const bool flushed = std::fflush(m_file) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;

    // An aborted run emits nothing.
    if (m_abort) {
        return;
    }
    // A libcurl error wins over a flush or close failure, which wins over the HTTP status.
    if (result != CURLE_OK) {
        emit signal_error(result);
    } else if (!flushed || !closed) {
        emit signal_error(CURLE_WRITE_ERROR);
    } else if (status == 200 || status == 206) {
        // E.g. 300 bytes kept plus 700 written reports 1000 of 1000.
        const qint64 size = m_resumeOffset + m_written;
        emit signal_progress(size, size);
        emit signal_finished();
    } else {
        emit signal_error(static_cast<int>(status));
    }
}

CURLcode QHttpDownload::transfer(CURL* curl, CURLM* multi, long& status)
{
    // Clears every option of the previous transfer, including its range.
    curl_easy_reset(curl);
    m_written = 0;
    m_bodyDecided = false;
    m_bodyKept = false;
    m_rangeMismatch = false;
    m_truncateFailed = false;
    m_lastReceived = 0;
    status = 0;
    const QByteArray url = m_url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // No request is made when the secure options cannot be set.
    if (!HRequest::setSecureOptions(curl)) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Error statuses still deliver their bodies to writeFile, which keeps them out of the file.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &QHttpDownload::writeFile);
    // libcurl's own resume would take a 200 as long as the file for the
    // whole file and keep its stale bytes: the answer is judged here instead.
    if (httprange::requestFrom(curl, static_cast<curl_off_t>(m_resumeOffset)) != CURLE_OK) {
        return CURLE_OUT_OF_MEMORY;
    }
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &QHttpDownload::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    emit signal_http_start();
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
    } else {
        int running = 1;
        while (running) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (m_abort) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // stop() wakes this wait at once through curl_multi_wakeup.
            if (running && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            // libcurl's own result is taken only when the loop itself ended cleanly.
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl && result == CURLE_OK) {
                result = message->data.result;
            }
        }
        curl_multi_remove_handle(multi, curl);
    }
    // Read even after a failure; it stays 0 when no answer arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (result == CURLE_OK) {
        // A body with no bytes, e.g. a bare 416, is judged here, since writeFile never ran.
        decideBody();
    }
    // A failed truncate outranks a range mismatch.
    if (m_truncateFailed) {
        result = CURLE_WRITE_ERROR;
    } else if (m_rangeMismatch) {
        result = CURLE_RANGE_ERROR;
    }
    emit signal_http_end();
    return result;
}

void QHttpDownload::decideBody()
{
    if (m_bodyDecided) {
        return;
    }
    m_bodyDecided = true;
    switch (httprange::judge(m_curl, static_cast<curl_off_t>(m_resumeOffset))) {
    case httprange::BodyFit::Append:
        m_bodyKept = true;
        break;
    case httprange::BodyFit::StartOver:
        m_bodyKept = true;
        // At offset 0 nothing is stale, so no truncation is needed.
        if (m_resumeOffset > 0 && !truncateFile()) {
            m_truncateFailed = true;
        }
        break;
    case httprange::BodyFit::Mismatch:
        m_rangeMismatch = true;
        break;
    case httprange::BodyFit::NotTheFile:
        // The body stays unkept and is read and dropped.
        break;
    }
}

bool QHttpDownload::truncateFile()
{
    // Writes in append mode always go to the end, which is byte 0 afterwards.
    if (!plat::truncateOpenFile(m_file)) {
        return false;
    }
    // Progress and the final size then count from byte 0.
    m_resumeOffset = 0;
    return true;
}

size_t QHttpDownload::writeFile(char* data, size_t size, size_t count, void* self)
{
    auto* d = static_cast<QHttpDownload*>(self);
    const size_t bytes = size * count;
    d->decideBody();
    if (d->m_rangeMismatch || d->m_truncateFailed) {
        // Returning less than `bytes` makes libcurl end the transfer with a write error;
        // transfer() then turns it into CURLE_RANGE_ERROR or CURLE_WRITE_ERROR.
        return 0;
    }
    if (!d->m_bodyKept) {
        // An error page: read it to the end (the status is the result) but
        // keep it out of the file.
        return bytes;
    }
    const size_t written = std::fwrite(data, 1, bytes, d->m_file);
    d->m_written += static_cast<qint64>(written);
    // A short write, e.g. on a full disk, likewise ends the transfer.
    return written;
}

int QHttpDownload::progress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                            curl_off_t)
{
    auto* d = static_cast<QHttpDownload*>(self);
    if (d->m_abort) {
        // A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
        return 1;
    }
    d->onProgress(downloaded, downloadTotal);
    return 0;
}

quint64 QHttpDownload::tickCount()
{
    // A steady clock, so changes of the wall clock neither trip nor mask the watchdog.
    return static_cast<quint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}
