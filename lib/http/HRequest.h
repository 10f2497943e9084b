#pragma once

#include "JsonUtil.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <string>

// The pooled client (HRequest, HttpPool) is part of libVestra.so's API, but
// its source lives with the HTTP core. Only the binaries that link the
// torvane_http_pool target compile it (TORVANE_HTTP_POOL_BUILD): inside
// Vestra (VESTRA_LIBRARY) the classes get default visibility and are
// exported; any other binary that compiles its own copy keeps it hidden like
// the rest of its foundation. Code that merely includes this header to use
// Vestra's classes sees them with default visibility and binds to Vestra.
#if defined(TORVANE_HTTP_POOL_BUILD) && !defined(VESTRA_LIBRARY)
#define HTTP_POOL_EXPORT
#else
#define HTTP_POOL_EXPORT __attribute__((visibility("default")))
#endif

class HttpPool;

// How a pooled request talks to the server.
enum HttpType : unsigned char { HTTP_TYPE_GET = 0, HTTP_TYPE_POST = 1, HTTP_TYPE_HEAD = 2 };
// What a pooled request hands back: the web API's envelope or the raw body.
enum ResultType : unsigned char { RESULT_TYPE_JSON = 0, RESULT_TYPE_BYTES = 1 };

// One HTTP(S) request through libcurl, run synchronously on the calling
// thread. The signal form of exec() is what a pool worker runs; its result
// signals reach receivers on other threads through queued connections.
//
// Transfers verify certificates and host names (see caFile()), speak only
// http and https, and log their URL without the query values.
class HTTP_POOL_EXPORT HRequest : public QObject
{
    Q_OBJECT

public:
    explicit HRequest(QObject* parent = nullptr);
    HRequest(const QString& url, QObject* parent = nullptr);
    ~HRequest() override;

    void setUrl(const QString& url);
    const QString& get_url() const;
    void setHttpType(unsigned char type);
    void setResultType(unsigned char type);
    void setPostData(const QString& data);
    // Seconds for connecting and for the whole transfer; 0 or less: no limit.
    void setTimeOut(int seconds);
    // With the flag, a transfer or HTTP failure makes the JSON form of exec()
    // succeed with the data unchanged (the error text is still filled).
    void setIgnoreInternetError(bool ignore);

    // Appends "key:value". A key or value holding CR or LF is refused (false,
    // nothing appended): it would smuggle further header lines or a body.
    bool appendHeader(const QString& key, const QString& value);
    void clearHeader();
    // Appends "key=value" with the value's UTF-8 bytes percent-encoded.
    void appendParam(const QString& key, const QString& value);

    static void getUrlPath(const QString& url, QString& host, QString& path);
    // The cacert.pem beside the programs when it exists, else the one in the
    // working folder (whether or not it exists).
    static QString getCertPath();
    // The CA bundle that verifies servers: the one set here (the HTTP core's
    // setting, shared with HttpManager), else the cacert.pem beside the
    // programs when it exists; empty for the system store.
    static void setCaFile(const QString& path);
    static QString caFile();
    // Certificate and host-name checks, the CA file and the http/https-only
    // rule (also for redirects), for every libcurl handle of the pooled
    // client and the download thread. False when libcurl refused an option.
    static bool setSecureOptions(CURL* handle);
    // The URL without its query values ("a=1&b=2" -> "a=&b="), for logs.
    static QString loggableUrl(const QString& url);

    qint64 getContentLength() const;

    // One blocking transfer whose body is appended to `body`: 0 on success
    // (HTTP 200), else libcurl's result code, else the HTTP status; -1 when no
    // libcurl handle could be made. A body past httplimits::kReplyBytes is
    // dropped and fails with CURLE_FILESIZE_EXCEEDED.
    int exec(QByteArray& body);
    // Transfer and envelope: true with the envelope's "data".
    bool exec(Json::Value& data, QString& error);
    // Transfer and result signal.
    void exec();

    // Reads the web API's envelope {"code", "data", "msg"}.
    bool parse(const QByteArray& body, Json::Value& data, QString& error);

    static QString getCurlErrMsg(int code);

    // libcurl's header callback: stores the value of a Content-Length line,
    // whatever the case of its name, in the qint64 that length points at.
    static size_t parseContentLength(char* data, size_t size, size_t count, void* length);

signals:
    void tokenInvalid();
    void jsonFinished(bool ok, const QValue& data, const QString& error);
    void bytesFinished(bool ok, const QByteArray& body, const QString& error);

private:
    friend class HttpPool;

    // A pool worker's libcurl handle, kept for the worker's life so that its
    // connections are reused. What every request shares (certificate checks,
    // protocols, callbacks, user agent, method) stays set from one request to
    // the next; the handle is reset and set up again only when the method or
    // the CA bundle differs from the request before.
    struct WorkerHandle
    {
        CURL* curl = nullptr;
        bool ready = false;
        unsigned char httpType = HTTP_TYPE_GET;
        QString caFile;
    };

    QByteArray getUrl() const;
    // The options that stay the same for requests of one method and CA
    // bundle; false when libcurl refused a security option.
    bool setSharedOptions(CURL* curl, const QString& ca) const;
    // The transfer on a worker's handle or, without one, on a fresh handle.
    int perform(WorkerHandle* worker, QByteArray& body);
    // The signal form on a pool worker's handle or a fresh one.
    void execOn(WorkerHandle* worker);
    static bool setSecureOptions(CURL* handle, const QString& ca);
    // What the pool emits when exec() threw: the failure signal of the result
    // type, so that waiting receivers are not left hanging.
    void emitFailure(const QString& error);
    // The result signal of the transfer or failure before, when the pool
    // keeps results for delivery on its own thread (m_deferred).
    void emitResult();
    void finish(bool ok, Json::Value data, QByteArray body, QString error);

    // The body of one transfer, at most httplimits::kReplyBytes of it.
    struct ReplySink
    {
        QByteArray* body = nullptr;
        bool tooLarge = false;
    };
    static size_t writeReplyData(char* data, size_t size, size_t count, void* sink);

    curl_slist* m_headers = nullptr;
    QString m_url;
    QByteArray m_postData;
    unsigned char m_httpType = HTTP_TYPE_POST;
    unsigned char m_resultType = RESULT_TYPE_JSON;
    bool m_ignoreInternetError = false;
    QStringList m_params;
    int m_timeout = 10;
    qint64 m_contentLength = 0;
    // Set by the pool before the request is queued: the worker keeps the
    // result here and the pool's thread emits it.
    bool m_deferred = false;
    bool m_resultOk = false;
    Json::Value m_resultData;
    QByteArray m_resultBody;
    QString m_resultError;
};
