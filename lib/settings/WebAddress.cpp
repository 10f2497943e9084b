#include "WebAddress.h"

#include "QGlobalSettings.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace webaddr {

namespace {

// Schemes that are written without "//" and still name a page.
bool isBareScheme(const QString& scheme)
{
    static const QStringList schemes = {QStringLiteral("about"), QStringLiteral("data"),
                                        QStringLiteral("file")};
    return schemes.contains(scheme, Qt::CaseInsensitive);
}

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isPort(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && !text.startsWith(QLatin1Char('+')) && port > 0 && port <= 65535;
}

bool isDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

// Letters (any script, for names such as 中文.com), digits and hyphens;
// labels neither empty nor starting or ending with a hyphen. A name whose
// last label is a number must be a whole IPv4 address: "3.14" is a number,
// not a host.
bool isHostName(const QString& host)
{
    QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() > 1 && labels.last().isEmpty()) {
        labels.removeLast(); // a fully qualified name's final dot
    }
    for (const QString& label : qAsConst(labels)) {
        if (label.isEmpty() || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) {
            return false;
        }
        for (const QChar c : label) {
            if (!(c.isLetterOrNumber() || c == QLatin1Char('-'))) {
                return false;
            }
        }
    }
    if (isDigits(labels.last())) {
        return labels.size() == 4 && std::all_of(labels.cbegin(), labels.cend(), [](const QString& label) {
                   return isDigits(label) && label.toInt() <= 255;
               });
    }
    return true;
}

// "host", "host:port", "[v6]" or "[v6]:port", with a host that reads as one.
bool isAuthority(const QString& authority)
{
    QString host = authority;
    bool hasPort = false;
    if (authority.startsWith(QLatin1Char('['))) {
        const int bracket = authority.indexOf(QLatin1Char(']'));
        if (bracket < 0) {
            return false;
        }
        const QString rest = authority.mid(bracket + 1);
        if (!rest.isEmpty() && !(rest.startsWith(QLatin1Char(':')) && isPort(rest.mid(1)))) {
            return false;
        }
        return QUrl(QStringLiteral("http://") + authority + QLatin1Char('/'), QUrl::StrictMode).isValid();
    }
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (!isPort(authority.mid(colon + 1))) {
            return false;
        }
        host = authority.left(colon);
        hasPort = true;
    }
    if (host.isEmpty() || !isHostName(host)) {
        return false;
    }
    return hasPort || host.contains(QLatin1Char('.')) ||
           host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool isAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    if (trimmed.startsWith(QLatin1Char('/'))) {
        return true;
    }
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isSpace(); })) {
        return false;
    }
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.*)$"));
    const QRegularExpressionMatch match = scheme.match(trimmed);
    if (match.hasMatch() &&
        (match.captured(2).startsWith(QLatin1String("//")) || isBareScheme(match.captured(1)))) {
        const QUrl url = fixUp(trimmed);
        return url.isValid() && !(isWebScheme(url.scheme()) && url.host().isEmpty());
    }
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    const int end = trimmed.indexOf(authorityEnd);
    return isAuthority(end < 0 ? trimmed : trimmed.left(end)) && fixUp(trimmed).isValid();
}

QUrl fixUp(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return QUrl();
    }
    // Text that names its scheme and "//" is an address as it stands or none:
    // the usual fix-up puts "http://" before what it cannot read, and the
    // scheme becomes a host ("http://exa mple.com/" would open
    // http://http//exa%20mple.com/).
    static const QRegularExpression schemeAndAuthority(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (schemeAndAuthority.match(trimmed).hasMatch() && !QUrl(trimmed, QUrl::TolerantMode).isValid()) {
        return QUrl();
    }
    QUrl url = QUrl::fromUserInput(trimmed);
    if (!url.isValid()) {
        return QUrl();
    }
    if (isWebScheme(url.scheme()) && !url.host().isEmpty() && url.path().isEmpty()) {
        url.setPath(QStringLiteral("/"));
    }
    return url;
}

QString searchUrl(const QString& host, const QString& keyword)
{
    const QString encoded = QString::fromLatin1(keyword.toUtf8().toPercentEncoding());
    return QStringLiteral("https://%1/s?wd=%2").arg(host, encoded);
}

QString searchHost()
{
    return QGlobalSettings::getString(QStringLiteral("default"), QStringLiteral("search_host"),
                                      QStringLiteral("www.baidu.com"));
}

QString navigationTarget(const QString& text, const QString& host)
{
    if (isAddress(text)) {
        return fixUp(text).toString(QUrl::FullyEncoded);
    }
    return searchUrl(host, text);
}

} // namespace webaddr
