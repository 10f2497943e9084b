/*
 * Fills a shared HttpWrapper with one request's settings and hands it to a transfer. Every setter
 * writes straight into that wrapper, so nothing is sent and no address is built until exec().
 * exec() first creates the reply, then does one of three things: it performs the transfer on the
 * calling thread, it queues the wrapper and the raw reply pointer with HttpManager, or it finishes
 * the reply at once with an error.
 */
#include "HttpRequest.h"
#include "HttpManager.h"
#include "HttpWrapper.h"
#include "logger.h"

namespace {

// True for a carriage return or a line feed anywhere in the text, the two characters that end a
// header line.
bool holdsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

HttpRequest::HttpRequest(QObject* parent) : QObject(parent), m_wrapper(std::make_shared<HttpWrapper>()) {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::setUrl(const QString& url)
{
    m_wrapper->m_url = url;
}

void HttpRequest::appendParam(const QString& name, const QString& value)
{
    if (name.isEmpty()) {
        return;
    }
    // Both sides are encoded, so the name "a b" with the value "x&y" is stored as "a%20b=x%26y".
    // The stored pieces are joined with & only when the wrapper's url() builds the address.
    m_wrapper->m_params.append(
        QStringLiteral("%1=%2").arg(QString::fromLatin1(name.toUtf8().toPercentEncoding()),
                                    QString::fromLatin1(value.toUtf8().toPercentEncoding())));
}

bool HttpRequest::appendHeader(const QString& name, const QString& value)
{
    if (name.isEmpty()) {
        return false;
    }
    if (holdsLineBreak(name) || holdsLineBreak(value)) {
        QLOG_WARNING(L"header refused: it holds a line break");
        return false;
    }
    // No space is put after the colon; the line reaches libcurl exactly as stored, in
    // setCommonOptions.
    m_wrapper->m_headerLines.append(QStringLiteral("%1:%2").arg(name, value));
    return true;
}

void HttpRequest::appendFile(const QString& name, const QString& path)
{
    if (name.isEmpty()) {
        return;
    }
    m_wrapper->m_files.append(qMakePair(name, path));
}

void HttpRequest::appendFormData(const QString& name, const QString& value)
{
    if (name.isEmpty()) {
        return;
    }
    m_wrapper->m_formData.append(qMakePair(name, value));
}

void HttpRequest::setPostData(const QString& text)
{
    // Kept as UTF-8 bytes with their length, and sendRequest passes that length, so an embedded
    // zero byte is sent too.
    m_wrapper->m_postData = text.toUtf8().toStdString();
}

void HttpRequest::setFilePath(const QString& path)
{
    m_wrapper->m_filePath = path;
}

void HttpRequest::setSendFile(const QString& path)
{
    m_wrapper->m_sendFile = path;
}

void HttpRequest::setUploadFile(const QString& path, const QString& fieldName)
{
    m_wrapper->m_sendFile = path;
    m_wrapper->m_uploadFieldName = fieldName;
}

void HttpRequest::setUploadForm(const QString& file, const QString& fileName, const QString& path)
{
    m_wrapper->m_sendFile = file;
    m_wrapper->m_uploadFileName = fileName;
    m_wrapper->m_uploadPath = path;
}

void HttpRequest::setFollowLocation(bool follow)
{
    m_wrapper->m_followLocation = follow;
}

void HttpRequest::setRetryCount(int count)
{
    m_wrapper->m_retryCount = count;
}

void HttpRequest::setTimeout(int seconds)
{
    if (seconds > 0) {
        m_wrapper->m_timeout = seconds;
    }
}

void HttpRequest::setMaxRecvSpeed(int bytesPerSecond)
{
    m_wrapper->m_maxRecvSpeed = bytesPerSecond;
}

void HttpRequest::setType(int type)
{
    m_wrapper->m_type = type;
}

std::string HttpRequest::url() const
{
    return m_wrapper->url();
}

ReplyPtr HttpRequest::exec(int type, int async)
{
    // The type given here replaces any type set earlier with setType.
    m_wrapper->m_type = type;
    ReplyPtr reply = m_wrapper->createReply();
    if (async == 0) {
        // perform() finishes the reply before it returns, so finished() has already been emitted
        // when exec() hands the reply back; a slot connected after exec() misses it on this path.
        m_wrapper->perform();
    } else if (async == 1) {
        HttpManager::Instance()->addRequestLater(m_wrapper, reply.get());
    } else {
        // A reply that never finishes would leave its receivers waiting for
        // good.
        m_wrapper->finishWithError(CURLE_BAD_FUNCTION_ARGUMENT);
    }
    return reply;
}

void HttpRequest::startManager()
{
    HttpManager::Instance()->start(5);
}

void HttpRequest::stopManager()
{
    HttpManager::Instance()->stop();
}
