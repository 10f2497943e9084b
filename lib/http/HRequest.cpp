/*
 * Runs one HTTP request through libcurl and hands its answer over either as raw bytes or as the
 * "data" of a JSON envelope. The request collects URL, query pairs, header lines, post body and
 * timeout; perform runs them on its own easy handle or on a worker's pooled handle, whose
 * request-independent options are kept until the HTTP type or CA file changes. exec returns the
 * result directly, while execOn goes through finish, which stores it and emits bytesFinished or
 * jsonFinished unless delivery is deferred. Replies are bounded by httplimits::kReplyBytes, and
 * every failure code, libcurl or HTTP, becomes text through getCurlErrMsg.
 */
#include "HRequest.h"

#include "HttpLimits.h"
#include "HttpManager.h"
#include "ProgramInfo.h"
#include "ScopeGuard.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include <strings.h>

namespace {

// The user agent that the web API expects of the pooled client.
constexpr char kUserAgent[] = "libcurl-agent/1.0";

// Header lines are refused on CR or LF, because either would let a key or value start a header
// line of its own.
bool holdsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// "code" of the envelope as an int; false when it cannot be one (arrays,
// objects, texts without a leading number, values outside 32 bits).
bool readCode(const Json::Value& value, int& code)
{
    try {
        switch (value.type()) {
        case Json::intValue:
        case Json::uintValue:
            // jsonx::asInt keeps the low 32 bits, which would turn 2^32 into a
            // success.
            if (!value.isInt()) {
                return false;
            }
            code = value.asInt();
            return true;
        case Json::arrayValue:
        case Json::objectValue:
            return false;
        default:
            // Doubles, booleans, texts and null go through jsonx::asInt; any std::exception thrown
            // by these conversions is caught below and makes the code unreadable.
            code = jsonx::asInt(value);
            return true;
        }
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// The timeout keeps the header's default here; only the URL constructor sets 20 seconds.
HRequest::HRequest(QObject* parent) : QObject(parent) {}

HRequest::HRequest(const QString& url, QObject* parent) : QObject(parent), m_url(url), m_timeout(20) {}

// m_headers is owned by the request, so its curl_slist is freed here.
HRequest::~HRequest()
{
    clearHeader();
}

void HRequest::setUrl(const QString& url)
{
    m_url = url;
}

const QString& HRequest::get_url() const
{
    return m_url;
}

void HRequest::setHttpType(unsigned char type)
{
    m_httpType = type;
}

void HRequest::setResultType(unsigned char type)
{
    m_resultType = type;
}

void HRequest::setPostData(const QString& data)
{
    m_postData = data.toUtf8();
}

void HRequest::setTimeOut(int seconds)
{
    m_timeout = seconds;
}

void HRequest::setIgnoreInternetError(bool ignore)
{
    m_ignoreInternetError = ignore;
}

// Key and value are joined by a bare colon, so "Token" and "abc" give "Token:abc". When the append
// fails, m_headers keeps the list built so far.
bool HRequest::appendHeader(const QString& key, const QString& value)
{
    if (holdsLineBreak(key) || holdsLineBreak(value)) {
        QLOG_WARNING(L"header refused: it holds a line break");
        return false;
    }
    const QByteArray line = QStringLiteral("%1:%2").arg(key, value).toUtf8();
    curl_slist* list = curl_slist_append(m_headers, line.constData());
    if (!list) {
        return false;
    }
    m_headers = list;
    return true;
}

// Resetting to null lets later appends start a new list and keeps the destructor from freeing the
// same list twice.
void HRequest::clearHeader()
{
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
}

// Only the value is percent-encoded ("a b" gives "q=a%20b"); the key goes in as given. getUrl adds
// no '?', so m_url must already end where the pairs begin.
void HRequest::appendParam(const QString& key, const QString& value)
{
    m_params.append(QStringLiteral("%1=%2").arg(key, QString::fromLatin1(QUrl::toPercentEncoding(value))));
}

void HRequest::getUrlPath(const QString& url, QString& host, QString& path)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    const int start = scheme < 0 ? 0 : scheme + 3;
    const int slash = url.indexOf(QLatin1Char('/'), start);
    if (slash < 0) {
        host = url.mid(start);
        path = QStringLiteral("/");
        return;
    }
    host = url.mid(start, slash - start);
    path = url.mid(slash);
}

namespace {

// The cacert.pem that ships beside the programs. It belongs to the
// installation, which does not change while the program runs, and looking
// for it costs system calls that every transfer would pay.
const QString& bundleBesideProgram()
{
    // Built on the first call and kept for the life of the process.
    static const QString path = plat::moduleDir() + QStringLiteral("/cacert.pem");
    return path;
}

bool hasBundleBesideProgram()
{
    // Checked once; a cacert.pem added or removed later is not seen.
    static const bool present = QFileInfo::exists(bundleBesideProgram());
    return present;
}

} // namespace

// Unlike caFile, this falls back to the working folder when no bundle sits beside the program.
QString HRequest::getCertPath()
{
    if (hasBundleBesideProgram()) {
        return bundleBesideProgram();
    }
    return QDir::currentPath() + QStringLiteral("/cacert.pem");
}

void HRequest::setCaFile(const QString& path)
{
    HttpManager::setCaFile(path);
}

QString HRequest::caFile()
{
    const QString configured = HttpManager::caFile();
    if (!configured.isEmpty()) {
        return configured;
    }
    // Trust comes only from the installation: a cacert.pem in whatever the
    // working folder happens to be could name anyone's CA.
    return hasBundleBesideProgram() ? bundleBesideProgram() : QString();
}

bool HRequest::setSecureOptions(CURL* handle)
{
    return setSecureOptions(handle, caFile());
}

// Both the first request and every redirect are limited to http and https, and peer and host name
// are verified. The && chain stops at the first failed option, leaving the rest unset. Without a
// CA path libcurl keeps its own default store.
bool HRequest::setSecureOptions(CURL* handle, const QString& ca)
{
    bool ok = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    if (ok && !ca.isEmpty()) {
        // libcurl copies the text, so the local buffer may go.
        ok = curl_easy_setopt(handle, CURLOPT_CAINFO, QFile::encodeName(ca).constData()) == CURLE_OK;
    }
    return ok;
}

// Keeps the keys and drops the values and any fragment: "a?x=1&y&z=2#f" gives query "x=1&y&z=2",
// then keys "x=", "y", "z=", and so "a?x=&y&z=".
QString HRequest::loggableUrl(const QString& url)
{
    const int mark = url.indexOf(QLatin1Char('?'));
    if (mark < 0) {
        return url;
    }
    const int hash = url.indexOf(QLatin1Char('#'), mark);
    const QString query = url.mid(mark + 1, hash < 0 ? -1 : hash - mark - 1);
    QStringList keys;
    for (const QString& pair : query.split(QLatin1Char('&'))) {
        const int equals = pair.indexOf(QLatin1Char('='));
        keys.append(equals < 0 ? pair : pair.left(equals + 1));
    }
    return url.left(mark + 1) + keys.join(QLatin1Char('&'));
}

qint64 HRequest::getContentLength() const
{
    return m_contentLength;
}

// Pairs are appended straight after m_url with '&' between them.
QByteArray HRequest::getUrl() const
{
    if (m_params.isEmpty()) {
        return m_url.toUtf8();
    }
    return (m_url + m_params.join(QLatin1Char('&'))).toUtf8();
}

// libcurl calls these from C: nothing may be thrown through it.
size_t HRequest::writeReplyData(char* data, size_t size, size_t count, void* sink)
{
    auto* reply = static_cast<ReplySink*>(sink);
    if (!data || !reply || !reply->body) {
        return 0;
    }
    // Returning anything but bytes makes libcurl end the transfer with a write error; tooLarge
    // lets perform tell that stop apart from other write failures.
    const size_t bytes = size * count;
    if (qint64(reply->body->size()) + qint64(bytes) > httplimits::kReplyBytes) {
        reply->tooLarge = true;
        return 0;
    }
    try {
        reply->body->append(data, static_cast<int>(bytes));
    } catch (...) {
        return 0;
    }
    return bytes;
}

// libcurl passes one header line per call; all bytes are always returned, so a bad header never
// stops the transfer. "Content-Length: 1234\r\n" gives 1234, since strtoll skips the space and
// stops at CR. A line without digits leaves the length as it was, and every later Content-Length
// line overwrites the one before.
size_t HRequest::parseContentLength(char* data, size_t size, size_t count, void* length)
{
    const size_t bytes = size * count;
    // HTTP/2 sends header names in lower case, HTTP/1.1 servers in any case.
    static constexpr char kName[] = "content-length:";
    constexpr size_t kNameLength = sizeof(kName) - 1;
    if (bytes > kNameLength && ::strncasecmp(data, kName, kNameLength) == 0) {
        char value[32] = {};
        std::memcpy(value, data + kNameLength, std::min(bytes - kNameLength, sizeof(value) - 1));
        char* end = nullptr;
        const long long number = std::strtoll(value, &end, 10);
        if (end != value) {
            *static_cast<qint64*>(length) = number;
        }
    }
    return bytes;
}

// Holds only options that do not point into this request, so a worker's handle can keep them
// between requests. Only the secure options can make this fail; the results of the others are not
// checked. For HEAD, CURLOPT_HEADER sends the header lines through the write callback into the
// body.
bool HRequest::setSharedOptions(CURL* curl, const QString& ca) const
{
    if (!setSecureOptions(curl, ca)) {
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HRequest::parseContentLength);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HRequest::writeReplyData);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (m_httpType == HTTP_TYPE_POST) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (m_httpType == HTTP_TYPE_HEAD) {
        curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    return true;
}

// Returns 0 for HTTP 200, -1 without a handle, the libcurl code when the transfer fails, and
// otherwise the HTTP status, so a timeout gives 28 and a missing page gives 404. libcurl codes and
// HTTP statuses share this one int.
int HRequest::perform(WorkerHandle* worker, QByteArray& body)
{
    CURL* curl = worker ? worker->curl : curl_easy_init();
    if (!curl) {
        return -1;
    }
    // A handle made here is cleaned up on every return; a worker's handle stays for the next
    // request.
    const ScopeGuard cleanup([curl, worker] {
        if (!worker) {
            curl_easy_cleanup(curl);
        }
    });

    // The CA setting may change while the program runs (tests point it at
    // their own CA), so every request compares it with the handle's.
    const QString ca = caFile();
    if (!worker || !worker->ready || worker->httpType != m_httpType || worker->caFile != ca) {
        if (worker) {
            // The reset drops every option set for the request before. ready is cleared first so
            // that a failed setup leaves the handle marked as unprepared.
            curl_easy_reset(curl);
            worker->ready = false;
        }
        if (!setSharedOptions(curl, ca)) {
            // Any failure of the secure options is reported as an unusable CA file.
            return CURLE_SSL_CACERT_BADFILE;
        }
        if (worker) {
            worker->ready = true;
            worker->httpType = m_httpType;
            worker->caFile = ca;
        }
    }

    // Everything below belongs to this request and is set every time: the
    // pointers of the request before are gone with it.
    const QByteArray url = getUrl();
    QLOG_DEBUG(L"%s", loggableUrl(QString::fromUtf8(url)).toStdWString().c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &m_contentLength);
    // The sink lives on this stack frame, which is enough because libcurl calls the write callback
    // only inside curl_easy_perform below.
    ReplySink sink{&body};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // An announced length past the bound fails before any byte is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(httplimits::kReplyBytes));
    if (m_httpType == HTTP_TYPE_POST) {
        // m_postData is a member and stays unchanged during the transfer, which covers libcurl
        // reading the post body from this pointer instead of a copy.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_postData.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_postData.size()));
    }
    // 0 is libcurl's default for both: its built-in connect limit, no limit
    // on the whole transfer.
    const long timeout = m_timeout > 0 ? static_cast<long>(m_timeout) : 0L;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // status stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        QLOG_WARNING(L"%s: the answer is larger than %lld bytes; dropped",
                     loggableUrl(QString::fromUtf8(url)).toStdWString().c_str(),
                     static_cast<long long>(httplimits::kReplyBytes));
        body.clear();
        return CURLE_FILESIZE_EXCEEDED;
    }
    if (result != CURLE_OK) {
        return result;
    }
    return status == 200 ? 0 : static_cast<int>(status);
}

int HRequest::exec(QByteArray& body)
{
    return perform(nullptr, body);
}

// On a transport failure the error is still filled in, but the return value is
// m_ignoreInternetError, so an ignored failure reports success with data untouched.
bool HRequest::exec(Json::Value& data, QString& error)
{
    QByteArray body;
    const int code = exec(body);
    if (code != 0) {
        error = getCurlErrMsg(code);
        return m_ignoreInternetError;
    }
    return parse(body, data, error);
}

void HRequest::exec()
{
    execOn(nullptr);
}

// A JSON result carries no bytes; a byte result keeps the body even on failure, so the text of an
// error page reaches the receiver.
void HRequest::execOn(WorkerHandle* worker)
{
    QByteArray body;
    const int code = perform(worker, body);
    if (m_resultType == RESULT_TYPE_JSON) {
        Json::Value data;
        QString error;
        bool ok = false;
        if (code != 0) {
            error = getCurlErrMsg(code);
            ok = m_ignoreInternetError;
        } else {
            ok = parse(body, data, error);
        }
        finish(ok, ok ? std::move(data) : Json::Value(), QByteArray(), std::move(error));
        return;
    }
    if (code == 0) {
        finish(true, Json::Value(), std::move(body), QString());
    } else {
        finish(false, Json::Value(), std::move(body), getCurlErrMsg(code));
    }
}

void HRequest::emitFailure(const QString& error)
{
    finish(false, Json::Value(), QByteArray(), error);
}

// Only the field that matches the result type is stored. With m_deferred set, nothing is emitted
// here, and emitResult must be called later to deliver the stored result.
void HRequest::finish(bool ok, Json::Value data, QByteArray body, QString error)
{
    m_resultOk = ok;
    m_resultError = std::move(error);
    if (m_resultType == RESULT_TYPE_JSON) {
        m_resultData = std::move(data);
    } else {
        m_resultBody = std::move(body);
    }
    if (!m_deferred) {
        emitResult();
    }
}

void HRequest::emitResult()
{
    if (m_resultType == RESULT_TYPE_JSON) {
        emit jsonFinished(m_resultOk, m_resultData, m_resultError);
    } else {
        emit bytesFinished(m_resultOk, m_resultBody, m_resultError);
    }
}

// A failure to parse the body, a body that is not an object, a missing "code" or an unreadable
// "code" all give the error text for code 3. On code 403 tokenInvalid is emitted and error stays
// unchanged. Any other nonzero code takes the "msg" text, so {"code":7,"msg":"busy"} gives error
// "busy" and false.
bool HRequest::parse(const QByteArray& body, Json::Value& data, QString& error)
{
    Json::Value root;
    int code = 0;
    if (!jsonx::parse(body, root, true) || !root.isObject() || !root.isMember("code") ||
        !readCode(root["code"], code)) {
        error = getCurlErrMsg(3);
        return false;
    }
    if (code == 0) {
        // The envelope goes with this call: its data need not be copied.
        data.swap(root["data"]);
        return true;
    }
    if (code == 403) {
        emit tokenInvalid();
        return false;
    }
    const Json::Value& msg = root["msg"];
    if (msg.isArray() || msg.isObject()) {
        error = getCurlErrMsg(3);
        return false;
    }
    error = jsonx::asQString(msg);
    return false;
}

// The text is the prefix, the code in parentheses, then the description. Codes up to 83 follow
// libcurl's numbering and 301, 302 and 404 are HTTP statuses. Any other code, such as 500 or -1,
// gets the default text.
QString HRequest::getCurlErrMsg(int code)
{
    QString text;
    switch (code) {
    case 0:
        text = tr("访问地址未返回结果");
        break;
    case 1:
        text = tr("错误的协议");
        break;
    case 2:
        text = tr("初始化代码失败");
        break;
    case 3:
        text = tr("URL格式不正确");
        break;
    case 4:
        text = tr("请求协议错误");
        break;
    case 5:
        text = tr("无法解析代理");
        break;
    case 6:
        text = tr("无法解析主机地址");
        break;
    case 7:
        text = tr("无法连接到主机");
        break;
    case 8:
        text = tr("远程服务器不可用");
        break;
    case 9:
        text = tr("访问资源错误");
        break;
    case 11:
        text = tr("FTP密码错误");
        break;
    case 13:
        text = tr("结果错误");
        break;
    case 14:
        text = tr("FTP回应PASV命令");
        break;
    case 15:
        text = tr("内部故障");
        break;
    case 17:
        text = tr("设置传输模式为二进制");
        break;
    case 18:
        text = tr("文件传输短或大于预期");
        break;
    case 19:
        text = tr("RETR命令传输完成");
        break;
    case 21:
        text = tr("命令成功完成");
        break;
    case 22:
        text = tr("返回正常");
        break;
    case 23:
        text = tr("数据写入失败");
        break;
    case 25:
        text = tr("无法启动上传");
        break;
    case 26:
        text = tr("回调错误");
        break;
    case 27:
        text = tr("内存分配请求失败");
        break;
    case 28:
        text = tr("访问超时");
        break;
    case 30:
        text = tr("FTP端口错误");
        break;
    case 31:
        text = tr("FTP错误");
        break;
    case 33:
        text = tr("不支持请求");
        break;
    case 34:
        text = tr("内部发生错误");
        break;
    case 35:
        text = tr("SSL/TLS握手失败");
        break;
    case 36:
        text = tr("下载无法恢复");
        break;
    case 37:
        text = tr("文件权限错误");
        break;
    case 38:
        text = tr("LDAP可没有约束力");
        break;
    case 39:
        text = tr("LDAP搜索失败");
        break;
    case 41:
        text = tr("函数没有找到");
        break;
    case 42:
        text = tr("中止的回调");
        break;
    case 43:
        text = tr("内部错误");
        break;
    case 45:
        text = tr("接口错误");
        break;
    case 47:
        text = tr("过多的重定向");
        break;
    case 48:
        text = tr("无法识别选项");
        break;
    case 49:
        text = tr("TELNET格式错误");
        break;
    case 51:
        text = tr("远程服务器的SSL证书无效");
        break;
    case 52:
        text = tr("服务器无返回内容");
        break;
    case 53:
        text = tr("找不到SSL 加密引擎");
        break;
    case 54:
        text = tr("设定默认SSL加密失败");
        break;
    case 55:
        text = tr("无法发送网络数据");
        break;
    case 56:
        text = tr("无法接收网络数据");
        break;
    case 58:
        text = tr("本地客户端证书无效");
        break;
    case 59:
        text = tr("无法使用指定的SSL 密码。");
        break;
    case 60:
        text = tr("peer 证书无法被已知的CA 证书验证");
        break;
    case 61:
        text = tr("无法识别的传输编码");
        break;
    case 62:
        text = tr("无效的LDAP URL");
        break;
    case 63:
        text = tr("文件超过最大大小");
        break;
    case 64:
        text = tr("要求的FTP 的SSL 水平失败");
        break;
    case 65:
        text = tr("发送此数据需要的回卷(rewind)失败");
        break;
    case 66:
        text = tr("初始化SSL 引擎失败");
        break;
    case 67:
        text = tr("服务器拒绝登录");
        break;
    case 68:
        text = tr("在TFTP 服务器上找不到文件");
        break;
    case 69:
        text = tr("TFTP 服务器权限有问题");
        break;
    case 70:
        text = tr("TFTP 服务器磁盘空间不足");
        break;
    case 71:
        text = tr("非法的TFTP 操作");
        break;
    case 72:
        text = tr("未知TFTP 传输编号(ID)");
        break;
    case 73:
        text = tr("文件已存在(TFTP)");
        break;
    case 74:
        text = tr("错误TFTP服务器");
        break;
    case 75:
        text = tr("字符转换失败");
        break;
    case 76:
        text = tr("必须记录回调");
        break;
    case 77:
        text = tr("读SSL 证书出现问题");
        break;
    case 78:
        text = tr("URL中引用资源不存在");
        break;
    case 79:
        text = tr("SSH 会话期间发生一个未知错误");
        break;
    case 80:
        text = tr("无法关闭SSL连接");
        break;
    case 81:
        text = tr("服务未准备");
        break;
    case 82:
        text = tr("无法载入CRL文件");
        break;
    case 83:
        text = tr("发行人检查失败");
        break;
    case 301:
        text = tr("网址重定向");
        break;
    case 302:
        text = tr("网址临时性重定向");
        break;
    case 404:
        text = tr("访问网址不存在");
        break;
    default:
        text = tr("网址被拦截");
        break;
    }
    return QStringLiteral("%1(%2)").arg(tr("网络连接失败："), QString::number(code)) + text;
}
