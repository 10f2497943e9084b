/*
 * Checks and normalises the addresses of the outside login pages. The WeChat base comes from the
 * global settings, with a built-in fallback. QQ's login_jump page is derived from the authorize
 * page the server sends. isPage() then compares a browser address against such a derived page and
 * ignores the query and fragment.
 */
#include "CLoginPages.h"

#include "QGlobalSettings.h"
#include "logger.h"

#include <QUrl>

namespace {

const char kGroup[] = "service";
const char kWechatKey[] = "wechat_base";
const char kDefaultWechatBase[] = "https://open.weixin.qq.com";
const char kAuthorizePath[] = "/oauth2.0/authorize";
const char kLoginJumpPath[] = "/oauth2.0/login_jump";

bool isWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

// Used as the port for both sides in isPage, so an explicit 443 on an https address equals the
// same address with no port.
int defaultPort(const QString& scheme)
{
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// An http(s) address without query or fragment; the built-in one otherwise.
QString baseFrom(const char* key, const char* fallback)
{
    // A setting that holds only spaces counts as unset, just like an empty text written by
    // setWechatBase.
    QString base =
        QGlobalSettings::getString(QString::fromLatin1(kGroup), QString::fromLatin1(key), QString())
            .trimmed();
    if (base.isEmpty()) {
        return QString::fromLatin1(fallback);
    }
    const QUrl url(base, QUrl::StrictMode);
    // StrictMode parsing plus these checks turn away relative text, other schemes and addresses
    // with a query or fragment, since a path appended to any of them would be wrong.
    if (!url.isValid() || !isWebScheme(url.scheme()) || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        QLOG_ERROR(L"service/%S \"%s\" is no http(s) address; using %S", key, base.toStdWString().c_str(),
                   fallback);
        return QString::fromLatin1(fallback);
    }
    // Every trailing slash is removed, so callers can append paths that start with '/' without
    // doubling it.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

} // namespace

QString CLoginPages::wechatBase()
{
    return baseFrom(kWechatKey, kDefaultWechatBase);
}

void CLoginPages::setWechatBase(const QString& wechatBase)
{
    QGlobalSettings::setValue(QString::fromLatin1(kGroup), QString::fromLatin1(kWechatKey), wechatBase);
}

QUrl CLoginPages::qqLoginJump(const QString& authorizePage)
{
    const QUrl page(authorizePage, QUrl::StrictMode);
    QString path = page.path(QUrl::FullyEncoded);
    // The authorize path is matched at the end of the encoded path, so it may sit below a prefix,
    // and that prefix is kept.
    if (!page.isValid() || !isWebScheme(page.scheme()) || page.host().isEmpty() ||
        !path.endsWith(QLatin1String(kAuthorizePath))) {
        return QUrl();
    }
    // Example: the path "/p/oauth2.0/authorize" is cut to "/p", and the new path becomes
    // "/p/oauth2.0/login_jump".
    path.chop(int(qstrlen(kAuthorizePath)));
    // User info, query and fragment are dropped, while scheme, host and port stay as they were on
    // the authorize page.
    QUrl jump = page.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    jump.setPath(path + QLatin1String(kLoginJumpPath), QUrl::StrictMode);
    return jump;
}

bool CLoginPages::isPage(const QString& url, const QUrl& page)
{
    const QUrl candidate(url, QUrl::StrictMode);
    // An empty page, such as the result of a failed qqLoginJump, is invalid, so no address ever
    // matches it.
    if (!candidate.isValid() || !page.isValid() || !isWebScheme(candidate.scheme())) {
        return false;
    }
    const int port = defaultPort(candidate.scheme());
    return candidate.scheme().compare(page.scheme(), Qt::CaseInsensitive) == 0 &&
           candidate.host().compare(page.host(), Qt::CaseInsensitive) == 0 &&
           candidate.port(port) == page.port(port) &&
           candidate.path(QUrl::FullyEncoded) == page.path(QUrl::FullyEncoded);
}
