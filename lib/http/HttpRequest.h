#pragma once

#include "HttpReply.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class HttpWrapper;

// The caller's handle for one HTTP(S) exchange: set the address and what the
// transfer needs, then exec() it synchronously (async 0) or on the HTTP
// worker pool (async 1). The request may be destroyed right after an
// asynchronous exec(); its data live on in the queued transfer.
//
// An asynchronous request reaches the pool once the calling thread's event
// loop runs again, so a slot connected to the reply's finished() right after
// exec() still receives it. Certificates and host names are always verified
// (HttpManager::setCaFile names another CA bundle); only http and https are
// spoken, also on redirects.
class HttpRequest : public QObject
{
    Q_OBJECT
public:
    explicit HttpRequest(QObject* parent = nullptr);
    ~HttpRequest() override;

    void setUrl(const QString& url);
    // Name and value are percent-encoded as UTF-8; an empty name is ignored.
    void appendParam(const QString& name, const QString& value);
    // Sent as "name:value"; an empty name is ignored. A name or value holding
    // CR or LF is refused (false, nothing appended): it would put header
    // lines or a body of the caller's input on the wire.
    bool appendHeader(const QString& name, const QString& value);
    // A file part of a Multipart; an empty name is ignored.
    void appendFile(const QString& name, const QString& path);
    // A text part of a Multipart; an empty name is ignored.
    void appendFormData(const QString& name, const QString& value);
    void setPostData(const QString& text);
    // Download: the file the body is appended to (resuming from its length).
    // Only a 200 (which starts the file over) or a 206 for the bytes asked
    // for reaches it; any other status fails with CURLE_HTTP_RETURNED_ERROR
    // and leaves the file as it was, except a 416, after which the download
    // starts once more from byte 0.
    // Put: the file sent. UploadForm, UploadFile: a file that must open first.
    void setFilePath(const QString& path);
    void setSendFile(const QString& path);
    void setUploadFile(const QString& path, const QString& fieldName);
    void setUploadForm(const QString& file, const QString& fileName, const QString& path);
    void setFollowLocation(bool follow);
    // Get and Post: repetitions after a time-out. Download: most attempts.
    void setRetryCount(int count);
    // Whole-transfer limit in seconds; 0 and negative values are ignored.
    void setTimeout(int seconds);
    void setMaxRecvSpeed(int bytesPerSecond);
    void setType(int type);

    // The full address as sent, UTF-8.
    std::string url() const;

    // Runs (async 0) or queues (async 1) a transfer of `type`
    // (HttpRequestType). Any other async value finishes the reply at once
    // with CURLE_BAD_FUNCTION_ARGUMENT.
    ReplyPtr exec(int type, int async);

    static void startManager();
    static void stopManager();

private:
    std::shared_ptr<HttpWrapper> m_wrapper;
};
