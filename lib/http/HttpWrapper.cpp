/*
 * Runs one libcurl transfer per perform() call, chosen by m_type, and writes its status, error
 * code, error text, raw headers and body into the HttpReply made by createReply(). Each transfer
 * method builds a Transfer, whose destructor frees the easy handle before the form and the header
 * list it refers to, and then closes the file. openTransfer applies the options all transfers
 * share, and most methods end in finishTransfer, which performs the transfer and records its
 * outcome. Set-up calls go through CurlSteps, so the first failing libcurl call decides the result
 * and every later one is skipped. Bodies kept in memory are bounded by httplimits::kReplyBytes,
 * while a download appends to a file, resumes from the file's length, and is paused, resumed or
 * stopped from its progress callback.
 */
#include "HttpWrapper.h"
#include "HttpLimits.h"
#include "HttpManager.h"
#include "FileSystem.h"
#include "HttpRange.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// A body kept in memory, at most httplimits::kReplyBytes of it.
struct MemorySink
{
    // Stays null until a transfer points it at the reply's body; while it is null the write
    // callback refuses every byte.
    QByteArray* body = nullptr;
    // Set when the next chunk would pass the bound; finishTransfer and sendRequest then report
    // CURLE_FILESIZE_EXCEEDED in place of whatever code libcurl returned.
    bool tooLarge = false;
};

} // namespace

struct HttpWrapper::Transfer
{
    MemorySink memory;
    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    FILE* file = nullptr;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        // The handle refers to the form and the header list until it is gone.
        if (handle) {
            curl_easy_cleanup(handle);
        }
        if (mime) {
            curl_mime_free(mime);
        }
        if (headers) {
            curl_slist_free_all(headers);
        }
        if (file) {
            // Closing also flushes the stream; download() flushes earlier, so that a failed write
            // can still change its result.
            std::fclose(file);
        }
    }
};

namespace {

// The error text postMultipart stores, in place of libcurl's, when a file part cannot be read.
const char* const kNotReadable = "check File not found or not readable";

// Pause between download attempts, in milliseconds. It is atomic because setRetryPause may change
// it while worker threads read it.
std::atomic<long long> g_retryPauseMs{200};

// Appends to a QByteArray (the body or the raw headers).
size_t httpWriteBuffer(char* data, size_t size, size_t count, void* userdata)
{
    auto* buffer = static_cast<QByteArray*>(userdata);
    const size_t bytes = size * count;
    // Returning 0 tells libcurl the write failed, which aborts the transfer. A null pointer with
    // zero bytes is accepted and appends nothing.
    if (!buffer || (!data && bytes > 0)) {
        return 0;
    }
    buffer->append(data, static_cast<int>(bytes));
    return bytes;
}

size_t httpWriteMemory(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<MemorySink*>(userdata);
    const size_t bytes = size * count;
    if (!sink || !sink->body || (!data && bytes > 0)) {
        return 0;
    }
    // Sizes are added as qint64 so the sum cannot overflow int. With a bound of, say, 100 bytes,
    // 90 bytes held plus a 20-byte chunk refuses the whole chunk rather than storing 10 of its
    // bytes.
    if (qint64(sink->body->size()) + qint64(bytes) > httplimits::kReplyBytes) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, static_cast<int>(bytes));
    return bytes;
}

// Accepts and drops every byte, so the transfer goes on.
size_t httpDiscard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t httpReadFile(char* buffer, size_t size, size_t count, void* userdata)
{
    // Returns 0 at the end of the file or on a read error, which libcurl takes as the end of the
    // upload.
    return std::fread(buffer, size, count, static_cast<FILE*>(userdata));
}

// Empties the partial file so that the next attempt starts from byte 0. Writes
// in append mode always go to the end, which is byte 0 afterwards.
bool truncateFile(FILE* file)
{
    return plat::truncateOpenFile(file);
}

// The body of one download attempt, which asked for the bytes past `offset`.
// What the body is gets decided once, at its first bytes (or at the end of an
// answer without any): only a 200 or a 206 for those bytes reaches the file.
struct DownloadSink
{
    CURL* handle = nullptr;
    FILE* file = nullptr;
    curl_off_t offset = 0;
    // Set by the first decide(); from then on the fit is fixed for this attempt.
    bool decided = false;
    // The file could not be emptied before a fresh body, so no byte is written and result()
    // reports CURLE_WRITE_ERROR.
    bool truncateFailed = false;
    bool tooLarge = false;
    // Bytes of this attempt that have been written to the file.
    curl_off_t written = 0;
    httprange::BodyFit fit = httprange::BodyFit::NotTheFile;

    // Size of the file once this attempt's bytes are added: after an Append the old offset counts,
    // after a StartOver only the new bytes do. For example, offset 1000 with 300 bytes written
    // gives 1300 after an Append and 300 after a StartOver.
    curl_off_t fileBytes() const { return (fit == httprange::BodyFit::Append ? offset : 0) + written; }

    void decide()
    {
        if (decided) {
            return;
        }
        decided = true;
        // httprange::judge classifies the answer received so far against the offset that was asked
        // for.
        fit = httprange::judge(handle, offset);
        // With offset 0 the file is already empty, so nothing needs truncating.
        if (fit == httprange::BodyFit::StartOver && offset > 0 && !truncateFile(file)) {
            truncateFailed = true;
        }
    }

    // The attempt's outcome: libcurl's `code`, unless the answer's body was
    // not the file's.
    int result(int code) const
    {
        // The size bound is checked first, since the refused write that tripped it also made
        // libcurl fail the attempt.
        if (tooLarge) {
            return CURLE_FILESIZE_EXCEEDED;
        }
        // No body byte arrived and the caller did not decide either (a failed attempt), so
        // libcurl's code stands.
        if (!decided) {
            return code;
        }
        if (truncateFailed) {
            return CURLE_WRITE_ERROR;
        }
        if (fit == httprange::BodyFit::Mismatch) {
            return CURLE_RANGE_ERROR;
        }
        // A body that was not the file's, read to the end with success, still fails the attempt;
        // if libcurl reported an error, that error is kept.
        if (code == CURLE_OK && fit == httprange::BodyFit::NotTheFile) {
            return CURLE_HTTP_RETURNED_ERROR;
        }
        return code;
    }
};

size_t httpWriteDownload(char* data, size_t size, size_t count, void* userdata)
{
    auto* sink = static_cast<DownloadSink*>(userdata);
    const size_t bytes = size * count;
    // Every chunk calls decide(), but only the first call judges the answer.
    sink->decide();
    switch (sink->fit) {
    case httprange::BodyFit::Append:
    case httprange::BodyFit::StartOver:
        if (sink->truncateFailed) {
            return 0;
        }
        // What the file held before counts, so a resumed download cannot
        // grow past the bound either.
        if (sink->fileBytes() + curl_off_t(bytes) > httplimits::kDownloadBytes) {
            sink->tooLarge = true;
            return 0;
        }
        sink->written += curl_off_t(bytes);
        // A short count from fwrite, as on a full disk, makes libcurl abort the attempt.
        return std::fwrite(data, 1, bytes, sink->file);
    case httprange::BodyFit::Mismatch:
        // Returning 0 aborts the attempt; result() then reports CURLE_RANGE_ERROR.
        return 0;
    case httprange::BodyFit::NotTheFile:
        break;
    }
    // Read to the end, so that the status is the answer's, but kept out of
    // the file.
    return bytes;
}

// Failures of the network path, not of the answer; only these let download() try again.
bool isRetryableError(int code)
{
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
           code == CURLE_OPERATION_TIMEDOUT || code == CURLE_RECV_ERROR;
}

long fileLength(FILE* file)
{
    // If the seek fails, the file is treated as empty, so the download starts at byte 0. The
    // position is left at the end, and put() rewinds before reading.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return 0;
    }
    const long length = std::ftell(file);
    // A negative ftell result, which signals an error, also becomes 0.
    return length > 0 ? length : 0;
}

QByteArray lastComponent(const QString& path)
{
    // Only the last path component is sent as the part's file name.
    return QFileInfo(path).fileName().toUtf8();
}

bool isReadableFile(const QString& path)
{
    // QFile::encodeName turns the path into the local 8-bit file-name encoding that fopen takes.
    FILE* probe = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!probe) {
        return false;
    }
    std::fclose(probe);
    return true;
}

// Runs libcurl's set-up calls in order until the first one fails; that
// failure is the result of the whole set-up.
class CurlSteps
{
public:
    // m_code is a reference to the caller's variable, so the caller sees each step's result as
    // soon as it happens.
    CurlSteps(CURL* handle, int& code) : m_handle(handle), m_code(code) {}

    template <typename Value>
    void option(CURLoption option, Value value)
    {
        run([&] { return curl_easy_setopt(m_handle, option, value); });
    }

    template <typename Step>
    void run(Step&& step)
    {
        // Once m_code holds an error, later steps are not called at all.
        if (m_code == CURLE_OK) {
            m_code = step();
        }
    }

private:
    CURL* m_handle;
    int& m_code;
};

// The reply body goes into `body` (bounded) and every progress report to
// `progress`.
void collectBodyWithProgress(CurlSteps& set, MemorySink* body, curl_xferinfo_callback progress, void* self)
{
    // libcurl refuses a body whose announced size exceeds this; httpWriteMemory enforces the same
    // bound for bodies of unknown size.
    set.option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(httplimits::kReplyBytes));
    set.option(CURLOPT_WRITEFUNCTION, httpWriteMemory);
    set.option(CURLOPT_WRITEDATA, body);
    set.option(CURLOPT_XFERINFOFUNCTION, progress);
    set.option(CURLOPT_XFERINFODATA, self);
    // 0 turns progress calls on; without it the xferinfo callback is never called.
    set.option(CURLOPT_NOPROGRESS, 0L);
}

} // namespace

HttpWrapper::HttpWrapper() : QObject(nullptr) {}

HttpWrapper::~HttpWrapper() = default;

void HttpWrapper::setRetryPause(std::chrono::milliseconds pause)
{
    // The pause is shared by every wrapper on every thread and applies from the next pause onward.
    g_retryPauseMs = pause.count();
}

ReplyPtr HttpWrapper::createReply()
{
    // Each call makes a new reply; an earlier reply is no longer filled by this wrapper.
    m_reply = std::make_shared<HttpReply>();
    return m_reply;
}

void HttpWrapper::finishWithError(int code)
{
    if (!m_reply) {
        // A reply is made if none exists, so finished() is emitted on this path even without an
        // earlier createReply().
        createReply();
    }
    const ReplyPtr reply = m_reply;
    reply->m_errorCode = code;
    setErrorText();
    // The reply passes itself, so receivers of finished() get the owning pointer.
    reply->setFinished(reply);
}

int HttpWrapper::perform()
{
    if (!m_reply) {
        createReply();
    }
    const ReplyPtr reply = m_reply;
    int result = CURLE_OK;
    switch (m_type) {
    // -1 gets its own error code, apart from the other unknown types.
    case -1:
        result = CURLE_UNKNOWN_OPTION;
        break;
    case Post:
    case Get:
        result = sendRequest();
        break;
    case Download:
        result = download();
        break;
    case Put:
        result = put();
        break;
    case UploadForm:
        result = uploadForm();
        break;
    case Head:
        result = head();
        break;
    case UploadFile:
        result = uploadFile();
        break;
    case Multipart:
        result = postMultipart();
        break;
    default:
        result = CURLE_UNSUPPORTED_PROTOCOL;
        break;
    }
    // The reply finishes whichever branch ran, failures included, so every receiver waiting on
    // finished() hears back.
    reply->setFinished(reply);
    return result;
}

std::string HttpWrapper::url() const
{
    // A fragment never leaves the client: parameters behind it would not be
    // sent.
    const int hash = m_url.indexOf(QLatin1Char('#'));
    // For "h?a=1#top" with the param b=2 the result is "h?a=1&b=2#top"; for "h?" with the same
    // param it is "h?b=2".
    QString full = hash < 0 ? m_url : m_url.left(hash);
    if (!m_params.isEmpty()) {
        if (!full.contains(QLatin1Char('?'))) {
            full += QLatin1Char('?');
        } else if (!full.endsWith(QLatin1Char('?'))) {
            full += QLatin1Char('&');
        }
        full += m_params.join(QLatin1Char('&'));
    }
    if (hash >= 0) {
        // The fragment is put back with its # in front.
        full += m_url.midRef(hash);
    }
    return full.toUtf8().toStdString();
}

void HttpWrapper::setErrorText()
{
    m_reply->m_errorString =
        QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(m_reply->m_errorCode)));
}

void HttpWrapper::storeStatus(CURL* handle)
{
    long status = 0;
    // If getinfo fails, the status stays 0.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    m_reply->m_statusCode = status;
}

int HttpWrapper::openTransfer(Transfer& transfer)
{
    // Preset so that an early return leaves a failure in the reply; later results overwrite it.
    m_reply->m_errorCode = CURLE_FAILED_INIT;
    transfer.handle = curl_easy_init();
    if (!transfer.handle) {
        setErrorText();
        return CURLE_FAILED_INIT;
    }
    // On a set-up failure the handle is still kept in the Transfer, so callers test
    // transfer.handle, not the returned code, to decide whether to return at once; CurlSteps and
    // finishTransfer then skip the remaining work.
    return setCommonOptions(transfer);
}

int HttpWrapper::finishTransfer(Transfer& transfer, int code)
{
    if (code == CURLE_OK) {
        // A set-up failure skips the perform, but the code and whatever status the handle holds
        // are still recorded.
        code = curl_easy_perform(transfer.handle);
    }
    // The size bound takes precedence over libcurl's own code, which would only report a failed
    // write.
    if (transfer.memory.tooLarge) {
        code = CURLE_FILESIZE_EXCEEDED;
    }
    m_reply->m_errorCode = code;
    storeStatus(transfer.handle);
    if (code != CURLE_OK) {
        setErrorText();
    }
    return code;
}

int HttpWrapper::setCommonOptions(Transfer& transfer)
{
    CURL* handle = transfer.handle;
    if (!handle) {
        return CURLE_FAILED_INIT;
    }
    // The address and the CA path are locals that outlive every setopt call here; libcurl copies
    // string options when they are set.
    const std::string address = url();
    const QString caFile = HttpManager::caFile();
    const QByteArray caPath = QFile::encodeName(caFile);
    int code = CURLE_OK;
    CurlSteps set(handle, code);
    // Certificates and host names are always verified, for every address and
    // every redirect; only http and https are spoken.
    set.option(CURLOPT_SSL_VERIFYPEER, 1L);
    set.option(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        set.option(CURLOPT_CAINFO, caPath.constData());
    }
    set.option(CURLOPT_PROTOCOLS_STR, "http,https");
    set.option(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set.option(CURLOPT_URL, address.c_str());
    if (m_followLocation) {
        // At most 5 redirects are followed, and AUTOREFERER sends the previous address as the
        // Referer on each one.
        set.option(CURLOPT_MAXREDIRS, 5L);
        set.option(CURLOPT_FOLLOWLOCATION, 1L);
        set.option(CURLOPT_AUTOREFERER, 1L);
    } else {
        set.option(CURLOPT_FOLLOWLOCATION, 0L);
    }
    // libcurl is told not to use signals, which matters for transfers on worker threads.
    set.option(CURLOPT_NOSIGNAL, 1L);
    set.option(CURLOPT_CONNECTTIMEOUT, 10L);
    // m_timeout bounds the whole transfer, while the connect phase alone is capped at 10 seconds.
    set.option(CURLOPT_TIMEOUT, static_cast<long>(m_timeout));
    // Skipped after an earlier failure; the list built here is freed by the Transfer even if
    // setting it fails.
    if (code == CURLE_OK && !m_headerLines.isEmpty()) {
        for (const QString& line : m_headerLines) {
            curl_slist* appended = curl_slist_append(transfer.headers, line.toUtf8().constData());
            if (!appended) {
                // The list built so far stays in transfer.headers and is freed with it.
                return CURLE_OUT_OF_MEMORY;
            }
            transfer.headers = appended;
        }
        set.option(CURLOPT_HTTPHEADER, transfer.headers);
    }
    return code;
}

int HttpWrapper::transferProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                  curl_off_t ulNow)
{
    auto* wrapper = static_cast<HttpWrapper*>(self);
    // Uploads report the bytes sent and everything else the bytes received; each method that turns
    // progress on sets this flag before it runs.
    if (wrapper->m_progressUpload) {
        wrapper->onProgress(ulNow, ulTotal);
    } else {
        wrapper->onProgress(dlNow, dlTotal);
    }
    // 0 lets the transfer go on.
    return 0;
}

int HttpWrapper::downloadProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                  curl_off_t ulNow)
{
    auto* wrapper = static_cast<HttpWrapper*>(self);
    // Pause, resume and stop may be asked for from any thread; libcurl's
    // handle is touched only here, on the thread that runs the transfer.
    if (!wrapper->applyRequestedState(wrapper->m_currentHandle)) {
        // A non-zero return makes libcurl abort the transfer.
        return 1;
    }
    return transferProgress(self, dlTotal, dlNow, ulTotal, ulNow);
}

void HttpWrapper::onProgress(qint64 current, qint64 total)
{
    if (m_reply) {
        m_reply->setProgress(current, total);
    }
}

bool HttpWrapper::applyRequestedState(CURL* handle)
{
    // Comparing the requested state with the last one applied means curl_easy_pause runs only once
    // per change.
    const int state = m_reply->state();
    if (state == m_appliedState) {
        return true;
    }
    m_appliedState = state;
    switch (state) {
    case ReplyPaused:
        curl_easy_pause(handle, CURLPAUSE_ALL);
        break;
    case ReplyResumed:
        curl_easy_pause(handle, CURLPAUSE_CONT);
        break;
    case ReplyStopped:
        return false;
    default:
        break;
    }
    return true;
}

int HttpWrapper::sendRequest()
{
    HttpReply& reply = *m_reply;
    Transfer transfer;
    int code = openTransfer(transfer);
    if (!transfer.handle) {
        return code;
    }
    CURL* handle = transfer.handle;
    CurlSteps set(handle, code);
    set.option(CURLOPT_HEADERFUNCTION, httpWriteBuffer);
    set.option(CURLOPT_HEADERDATA, &reply.m_rawHeaders);
    transfer.memory.body = &reply.m_body;
    set.option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(httplimits::kReplyBytes));
    set.option(CURLOPT_WRITEFUNCTION, httpWriteMemory);
    set.option(CURLOPT_WRITEDATA, &transfer.memory);
    set.option(CURLOPT_NOPROGRESS, 1L);
    if (m_type == Post) {
        set.option(CURLOPT_POST, 1L);
        set.option(CURLOPT_POSTFIELDS, m_postData.data());
        set.option(CURLOPT_POSTFIELDSIZE, static_cast<long>(m_postData.size()));
    }
    if (code != CURLE_OK) {
        reply.m_errorCode = code;
        return code;
    }
    code = curl_easy_perform(handle);
    // Only a time-out is repeated, on the same handle with the same options, at most m_retryCount
    // extra times.
    for (int retry = 0; code == CURLE_OPERATION_TIMEDOUT && retry < m_retryCount; ++retry) {
        // A new attempt is a new exchange: what the timed-out one received
        // must not be glued in front of the next answer.
        reply.m_body.clear();
        reply.m_rawHeaders.clear();
        code = curl_easy_perform(handle);
    }
    if (transfer.memory.tooLarge) {
        code = CURLE_FILESIZE_EXCEEDED;
    }
    reply.m_errorCode = code;
    storeStatus(handle);
    // A non-200 answer also gets an error text, although its code may still be CURLE_OK; the text
    // is libcurl's message for whatever the code is.
    if (code != CURLE_OK || reply.m_statusCode != 200) {
        setErrorText();
    }
    return code;
}

int HttpWrapper::download()
{
    HttpReply& reply = *m_reply;
    Transfer transfer;
    // "ab+" creates the file if needed and keeps what an earlier run left, so the file's length is
    // where the download resumes.
    transfer.file = std::fopen(QFile::encodeName(m_filePath).constData(), "ab+");
    if (!transfer.file) {
        reply.m_errorCode = CURLE_READ_ERROR;
        setErrorText();
        return reply.m_errorCode;
    }
    int code = openTransfer(transfer);
    if (!transfer.handle) {
        return code;
    }
    CURL* handle = transfer.handle;
    m_progressUpload = false;
    // A pause or stop asked for before the transfer began applies at its
    // first progress call.
    m_appliedState = ReplyNone;

    CurlSteps set(handle, code);
    // 0 leaves the option unset, so no receive limit applies.
    if (m_maxRecvSpeed != 0) {
        set.option(CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(m_maxRecvSpeed));
    }
    set.option(CURLOPT_HEADERFUNCTION, httpWriteBuffer);
    set.option(CURLOPT_HEADERDATA, &reply.m_rawHeaders);
    set.option(CURLOPT_POST, 0L);
    // Unlike the in-memory bound, httpWriteDownload also counts what the file already holds
    // against this bound.
    set.option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(httplimits::kDownloadBytes));
    set.option(CURLOPT_WRITEFUNCTION, httpWriteDownload);
    set.option(CURLOPT_XFERINFOFUNCTION, downloadProgress);
    set.option(CURLOPT_XFERINFODATA, this);
    set.option(CURLOPT_NOPROGRESS, 0L);
    // Less than 1 byte per second for 5 seconds ends the attempt as a time-out, which is one of
    // the retryable errors.
    set.option(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set.option(CURLOPT_LOW_SPEED_TIME, 5L);
    if (code != CURLE_OK) {
        reply.m_errorCode = code;
        setErrorText();
        return code;
    }
    // Published for downloadProgress, which runs only inside curl_easy_perform below.
    m_currentHandle = handle;
    code = CURLE_OK;
    bool restarted = false;
    // Here m_retryCount is the number of attempts, the first one included.
    for (int attempt = 0; attempt < m_retryCount; ++attempt) {
        DownloadSink sink;
        sink.handle = handle;
        sink.file = transfer.file;
        // Each attempt resumes from what the file holds now, so bytes kept from a failed attempt
        // are not fetched again.
        sink.offset = fileLength(transfer.file);
        // A fresh sink for each attempt, because its decision and counts belong to one answer
        // only.
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
        code = httprange::requestFrom(handle, sink.offset);
        if (code == CURLE_OK) {
            code = curl_easy_perform(handle);
        }
        if (code == CURLE_OK) {
            // An answer that brought no body bytes is judged here, at its end.
            sink.decide();
        }
        code = sink.result(code);
        // A 206 for other bytes than asked, or a 416 (nothing past our
        // length: the file is complete or not the server's), leaves the file
        // without a usable tail: start once more from byte 0 instead of
        // failing the same way on every later try.
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        const bool unusableTail =
            code == CURLE_RANGE_ERROR || (code == CURLE_HTTP_RETURNED_ERROR && status == 416);
        if (unusableTail && sink.offset > 0 && !restarted && reply.state() != ReplyStopped) {
            restarted = true;
            if (!truncateFile(transfer.file)) {
                code = CURLE_WRITE_ERROR;
                break;
            }
            // The restart does not use up an attempt; restarted allows it only once per download.
            --attempt;
            continue;
        }
        if (code != CURLE_OK && (!isRetryableError(code) || reply.state() == ReplyStopped)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(g_retryPauseMs.load()));
        if (code == CURLE_OK) {
            break;
        }
    }
    m_currentHandle = nullptr;
    // Bytes still in the stream's buffer that cannot be written (a full disk)
    // make the download fail instead of reporting a short file as complete.
    if (std::fflush(transfer.file) != 0 && code == CURLE_OK) {
        code = CURLE_WRITE_ERROR;
    }
    reply.m_errorCode = code;
    // The status stored is that of the last attempt.
    storeStatus(handle);
    if (code != CURLE_OK) {
        setErrorText();
    }
    return code;
}

int HttpWrapper::put()
{
    HttpReply& reply = *m_reply;
    reply.m_errorCode = CURLE_READ_ERROR;
    Transfer transfer;
    transfer.file = std::fopen(QFile::encodeName(m_filePath).constData(), "rb");
    if (!transfer.file) {
        setErrorText();
        return reply.m_errorCode;
    }
    // The length is sent as the upload size, and the file is rewound because fileLength left it at
    // its end.
    const long length = fileLength(transfer.file);
    std::rewind(transfer.file);
    int code = openTransfer(transfer);
    if (!transfer.handle) {
        return code;
    }
    CURL* handle = transfer.handle;
    m_progressUpload = true;
    CurlSteps set(handle, code);
    set.option(CURLOPT_READFUNCTION, httpReadFile);
    set.option(CURLOPT_READDATA, transfer.file);
    set.option(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
    transfer.memory.body = &reply.m_body;
    collectBodyWithProgress(set, &transfer.memory, transferProgress, this);
    // CURLOPT_UPLOAD over HTTP is a PUT.
    set.option(CURLOPT_UPLOAD, 1L);
    return finishTransfer(transfer, code);
}

int HttpWrapper::sendFileForm(const std::function<int(curl_mime*)>& addParts)
{
    HttpReply& reply = *m_reply;
    // The file named by setFilePath must open for reading, while the form parts themselves read
    // m_sendFile.
    if (!isReadableFile(m_filePath)) {
        reply.m_errorCode = CURLE_READ_ERROR;
        setErrorText();
        return reply.m_errorCode;
    }
    Transfer transfer;
    int code = openTransfer(transfer);
    if (!transfer.handle) {
        return code;
    }
    CURL* handle = transfer.handle;
    m_progressUpload = true;
    CurlSteps set(handle, code);
    transfer.memory.body = &reply.m_body;
    collectBodyWithProgress(set, &transfer.memory, transferProgress, this);
    if (code == CURLE_OK) {
        // The form belongs to the Transfer, which frees it after the handle.
        transfer.mime = curl_mime_init(handle);
        // addParts writes into the same code that set watches, so a failing part makes set skip
        // CURLOPT_MIMEPOST and finishTransfer skip the perform.
        code = addParts(transfer.mime);
        set.option(CURLOPT_MIMEPOST, transfer.mime);
    }
    return finishTransfer(transfer, code);
}

int HttpWrapper::uploadForm()
{
    return sendFileForm([this](curl_mime* mime) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "sendfile");
        // The file part's result starts the chain, so the text parts below get their data only if
        // it succeeded.
        int code = curl_mime_filedata(part, QFile::encodeName(m_sendFile).constData());
        const struct
        {
            const char* name;
            QByteArray value;
        } fields[] = {
            {"filename", m_uploadFileName.toUtf8()},
            {"path", m_uploadPath.toUtf8()},
            {"submit", QByteArrayLiteral("send")},
        };
        // A CurlSteps with a null handle only uses run(), which never touches the handle.
        CurlSteps steps(nullptr, code);
        for (const auto& field : fields) {
            part = curl_mime_addpart(mime);
            curl_mime_name(part, field.name);
            // CURL_ZERO_TERMINATED makes libcurl read each value up to its first zero byte.
            steps.run([&] { return curl_mime_data(part, field.value.constData(), CURL_ZERO_TERMINATED); });
        }
        return code;
    });
}

int HttpWrapper::head()
{
    HttpReply& reply = *m_reply;
    Transfer transfer;
    int code = openTransfer(transfer);
    if (!transfer.handle) {
        return code;
    }
    CURL* handle = transfer.handle;
    CurlSteps set(handle, code);
    set.option(CURLOPT_HEADER, 1L);
    // NOBODY turns the request into a HEAD.
    set.option(CURLOPT_NOBODY, 1L);
    set.option(CURLOPT_HEADERFUNCTION, httpWriteBuffer);
    set.option(CURLOPT_HEADERDATA, &reply.m_rawHeaders);
    // With CURLOPT_HEADER the headers also pass through the body sink, whose
    // default writes to our standard output.
    set.option(CURLOPT_WRITEFUNCTION, httpDiscard);
    return finishTransfer(transfer, code);
}

int HttpWrapper::uploadFile()
{
    return sendFileForm([this](curl_mime* mime) {
        curl_mimepart* part = curl_mime_addpart(mime);
        const QByteArray name = m_uploadFieldName.toUtf8();
        const QByteArray fileName = lastComponent(m_sendFile);
        int code = CURLE_OK;
        CurlSteps steps(nullptr, code);
        steps.run([&] { return curl_mime_name(part, name.constData()); });
        steps.run([&] { return curl_mime_filedata(part, QFile::encodeName(m_sendFile).constData()); });
        steps.run([&] { return curl_mime_filename(part, fileName.constData()); });
        return code;
    });
}

int HttpWrapper::postMultipart()
{
    HttpReply& reply = *m_reply;
    Transfer transfer;
    int code = openTransfer(transfer);
    if (!transfer.handle) {
        return code;
    }
    CURL* handle = transfer.handle;
    m_progressUpload = true;
    CurlSteps set(handle, code);
    transfer.memory.body = &reply.m_body;
    collectBodyWithProgress(set, &transfer.memory, transferProgress, this);
    if (code != CURLE_OK) {
        reply.m_errorCode = code;
        setErrorText();
        return code;
    }
    transfer.mime = curl_mime_init(handle);
    // Text parts come first, in the order they were appended, then the file parts.
    for (const auto& field : qAsConst(m_formData)) {
        curl_mimepart* part = curl_mime_addpart(transfer.mime);
        const QByteArray name = field.first.toUtf8();
        const QByteArray value = field.second.toUtf8();
        set.run([&] { return curl_mime_name(part, name.constData()); });
        // The length is passed explicitly, so a value holding zero bytes is sent whole.
        set.run([&] { return curl_mime_data(part, value.constData(), static_cast<size_t>(value.size())); });
    }
    for (const auto& file : qAsConst(m_files)) {
        const QFileInfo info(file.second);
        // An unreadable file stops before anything is sent, and the reply gets kNotReadable in
        // place of libcurl's text.
        if (!info.exists() || !info.isReadable()) {
            qDebug().noquote() << (info.exists() ? "File is not readable:" : "File does not exist:")
                               << file.second;
            reply.m_errorCode = CURLE_READ_ERROR;
            reply.m_errorString = QString::fromLatin1(kNotReadable);
            return reply.m_errorCode;
        }
        curl_mimepart* part = curl_mime_addpart(transfer.mime);
        const QByteArray name = file.first.toUtf8();
        const QByteArray fileName = lastComponent(file.second);
        set.run([&] { return curl_mime_name(part, name.constData()); });
        set.run([&] { return curl_mime_filedata(part, QFile::encodeName(file.second).constData()); });
        set.run([&] { return curl_mime_filename(part, fileName.constData()); });
    }
    // Skipped if any part failed; finishTransfer then records that failure without performing the
    // transfer.
    set.option(CURLOPT_MIMEPOST, transfer.mime);
    return finishTransfer(transfer, code);
}
