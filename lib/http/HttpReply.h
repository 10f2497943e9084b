#pragma once

#include "HttpHeaders.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// What a transfer does (HttpRequest::exec). Values outside 0..7 perform no
// transfer.
enum HttpRequestType : int {
    Post = 0,
    Get = 1, // the default
    Download = 2,
    Put = 3,
    UploadForm = 4,
    Head = 5,
    UploadFile = 6,
    Multipart = 7,
};

// Requested state of a running download (HttpReply::setState).
enum HttpReplyState : int {
    ReplyNone = 0,
    ReplyPaused = 1,
    ReplyResumed = 2,
    ReplyStopped = 3,
};

class HttpReply;
// Registered with Qt as "ReplyPtr" by the worker pool, so finished() can cross
// threads through queued connections.
using ReplyPtr = std::shared_ptr<HttpReply>;

// The result of one execution of an HttpRequest. An asynchronous transfer
// fills it on a worker thread; read it only after finished() has arrived.
class HttpReply : public QObject
{
    Q_OBJECT
public:
    HttpReply();

    long statusCode() const { return m_statusCode; }
    int errorCode() const { return m_errorCode; }
    const QString& errorString() const { return m_errorString; }
    const QByteArray& data() const { return m_body; }
    const HttpHeaders& headers() const { return m_headers; }
    int state() const { return m_state.load(); }
    bool isFinished() const { return m_finished.load(); }

    // Parses the raw headers and announces the end; `self` is the owning
    // pointer that finished() carries.
    void setFinished(const ReplyPtr& self);
    void setProgress(qint64 current, qint64 total);
    // The hook through which a running download is paused (1), resumed (2) or
    // stopped (3); other values are only stored. Any thread may call it.
    void setState(int state);
    // Stops the download once it has received, or announced, more than
    // `maxBytes`. The check runs on the transfer's thread, which ends at its
    // next progress report.
    void stopAbove(qint64 maxBytes);

signals:
    void finished(ReplyPtr reply);
    void progress(qlonglong cur, qlonglong total);
    void pause();
    void resume();
    void stopped();

private:
    friend class HttpWrapper;

    long m_statusCode = 0;
    int m_errorCode = 0;
    QString m_errorString;
    QByteArray m_rawHeaders;
    QByteArray m_body;
    HttpHeaders m_headers;
    std::atomic<int> m_state{ReplyNone};
    std::atomic<bool> m_finished{false};
};

Q_DECLARE_METATYPE(ReplyPtr)
