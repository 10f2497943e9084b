#pragma once

#include "VestraExport.h"

#include <QString>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <mutex>

class QTimerEvent;

// Downloads one URL into one file on its own thread. A partial file is
// continued where it stopped; progress comes at most every 500 ms; a transfer
// that delivers nothing for 15 s is restarted by a watchdog on the owner's
// thread. Errors: 1026 when the file cannot be opened, else libcurl's result
// code, else the HTTP status.
//
// Only a 200 or 206 answer lands in the file: a 200 to a resumed request
// starts the file over whatever its length, a 416 (nothing past our length)
// or a 206 for other bytes than asked starts the download over from byte 0,
// and an error page is never written (the partial file stays as it was).
class VESTRA_EXPORT QHttpDownload : public QThread
{
    Q_OBJECT

public:
    // The watchdog's and the progress throttle's intervals, in milliseconds.
    struct Timing
    {
        int watchdogInterval = 5000;
        int stallLimit = 15000;
        int restartPause = 500;
        int progressInterval = 500;
    };

    explicit QHttpDownload(QObject* parent = nullptr);
    // Ends a running transfer and waits for the thread.
    ~QHttpDownload() override;

    void setUrl(const QString& url);
    void setSavePath(const QString& path);
    const QString& getSavePath() const;
    void setTiming(const Timing& timing);

    // Ends a running transfer at once (no result signal follows), kills the
    // watchdog and cancels a pending restart. Call on the owner's thread.
    void stop();
    // stop(), then a new run after the restart pause, resuming from the
    // file's length. Never blocks for the pause.
    void restart();
    void openTimer();
    void closeTimer();
    // Throttled progress; called on the download thread.
    void onProgress(qint64 received, qint64 total);

signals:
    void signal_error(int code);
    void signal_progress(qlonglong received, qlonglong total);
    void signal_finished();
    void signal_http_start();
    void signal_http_end();

public slots:
    void onHttpStart();
    void onHttpEnd();

protected:
    void timerEvent(QTimerEvent* event) override;
    void run() override;

private:
    CURLcode transfer(CURL* curl, CURLM* multi, long& status);
    bool truncateFile();
    // Decides, once per transfer, whether the answer's body goes into the
    // file; called at its first bytes, or at its end when it has none.
    void decideBody();
    static size_t writeFile(char* data, size_t size, size_t count, void* self);
    static int progress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t);
    static quint64 tickCount();

    QString m_url;
    QString m_savePath;
    qint64 m_resumeOffset = 0;
    qint64 m_lastReceived = 0;
    FILE* m_file = nullptr;
    std::atomic<quint64> m_lastTick{0};
    int m_timerId = -1;

    Timing m_timing;
    // Bytes of this transfer that went into the file.
    qint64 m_written = 0;
    // What decideBody() found for the running transfer.
    bool m_bodyDecided = false;
    bool m_bodyKept = false;
    bool m_rangeMismatch = false;
    bool m_truncateFailed = false;
    CURL* m_curl = nullptr;
    // stop() asks the thread to end its transfer and wakes its poll.
    std::atomic<bool> m_abort{false};
    std::mutex m_multiMutex;
    CURLM* m_multi = nullptr;
    QTimer m_restartTimer;
};
