#pragma once

#include "HttpReply.h"
#include "IRequest.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <string>

// Performs one HttpRequest over a libcurl easy handle of its own. The caller's
// HttpRequest and, for an asynchronous execution, the worker pool's queue
// share it; its members must not change between exec() and the end of the
// transfer.
class HttpWrapper : public QObject, public HTTP::IRequest
{
    Q_OBJECT
public:
    HttpWrapper();
    ~HttpWrapper() override;

    // A new reply replaces the one of the previous execution.
    ReplyPtr createReply();
    ReplyPtr reply() const { return m_reply; }

    // Runs the transfer of m_type and finishes the reply.
    int perform() override;

    // m_url with the parameters joined by '&' at the end of its query (after
    // '?' or '&'; nothing when it already ends with '?') and before a
    // "#fragment". Without parameters, m_url as it is.
    std::string url() const;

    // Ends the current execution without a transfer: the reply carries
    // `code` and libcurl's text for it.
    void finishWithError(int code);

    // Pause between two download attempts; tests shorten it.
    static void setRetryPause(std::chrono::milliseconds pause);

private:
    friend class HttpRequest;
    struct Transfer;

    // A new libcurl handle with the options that every transfer shares; the
    // reply carries CURLE_FAILED_INIT until the transfer has run.
    int openTransfer(Transfer& transfer);
    // Runs the transfer when its set-up succeeded and records the outcome
    // (CURLE_FILESIZE_EXCEEDED for a body in memory past its bound).
    int finishTransfer(Transfer& transfer, int code);
    int setCommonOptions(Transfer& transfer);
    int sendRequest();
    int download();
    int put();
    int uploadForm();
    // Posts a form whose parts `addParts` adds (a libcurl code back); the
    // upload's progress is reported and the reply body kept.
    int sendFileForm(const std::function<int(curl_mime*)>& addParts);
    int head();
    int uploadFile();
    int postMultipart();
    void onProgress(qint64 current, qint64 total);
    // Applies a pause, resume or stop asked for through the reply; false
    // when the transfer is to end. Runs on the transfer's thread.
    bool applyRequestedState(CURL* handle);
    void setErrorText();
    void storeStatus(CURL* handle);

    static int transferProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                curl_off_t ulNow);
    static int downloadProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                curl_off_t ulNow);

    int m_type = Get;
    bool m_followLocation = true;
    int m_retryCount = 5;
    int m_timeout = 0;
    std::string m_postData;
    QString m_url;
    QStringList m_headerLines;
    QStringList m_params;
    QList<QPair<QString, QString>> m_files;
    QList<QPair<QString, QString>> m_formData;
    int m_maxRecvSpeed = 0;
    QString m_filePath;
    QString m_uploadFileName;
    QString m_uploadPath;
    QString m_sendFile;
    QString m_uploadFieldName;
    ReplyPtr m_reply;

    // Which direction the progress of the running transfer reports, and the
    // reply state it last acted on.
    bool m_progressUpload = false;
    int m_appliedState = ReplyNone;
    CURL* m_currentHandle = nullptr;
};
