#include "CLoginPages.h"

#include "QGlobalSettings.h"
#include "logger.h"

#include <QUrl>

namespace {

const char kGroup[] = "service";
const char kWechatKey[] = "wechat_base";
const char kQqKey[] = "qq_base";
const char kDefaultWechatBase[] = "https://open.weixin.qq.com";
const char kDefaultQqBase[] = "https://graph.qq.com";

// An http(s) address without query or fragment; the built-in one otherwise.
QString baseFrom(const char* key, const char* fallback)
{
    QString base =
        QGlobalSettings::getString(QString::fromLatin1(kGroup), QString::fromLatin1(key), QString())
            .trimmed();
    if (base.isEmpty()) {
        return QString::fromLatin1(fallback);
    }
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        QLOG_ERROR(L"service/%S \"%s\" is no http(s) address; using %S", key, base.toStdWString().c_str(),
                   fallback);
        return QString::fromLatin1(fallback);
    }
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

QString CLoginPages::qqBase()
{
    return baseFrom(kQqKey, kDefaultQqBase);
}

void CLoginPages::setBases(const QString& wechatBase, const QString& qqBase)
{
    QGlobalSettings::setValue(QString::fromLatin1(kGroup), QString::fromLatin1(kWechatKey), wechatBase);
    QGlobalSettings::setValue(QString::fromLatin1(kGroup), QString::fromLatin1(kQqKey), qqBase);
}
