/*
 * Builds a query string from key/value pairs in the order added, and can wrap it for the maker's
 * server. In that form the joined text is AES-encrypted under the configured parameter key and
 * prefixed with a two-hex-digit check value computed over the cipher text.
 */
#include "QRequestParam.h"

#include "AesUtil.h"
#include "BuiltinSecrets.h"
#include "QGlobalSettings.h"

#include <QUrl>

#include <cstdio>

QRequestParam::QRequestParam(QObject* parent) : QObject(parent) {}

void QRequestParam::addParam(const QString& key, const QString& value, bool encode)
{
    const QString text = encode ? QString::fromLatin1(QUrl::toPercentEncoding(value)) : value;
    // The two-argument arg() substitutes both values in one pass, so a percent sign in the key or
    // the encoded value is never read as a further placeholder.
    m_params.append(QStringLiteral("%1=%2").arg(key, text));
}

QString QRequestParam::toString() const
{
    return m_params.join(QLatin1Char('&'));
}

std::string QRequestParam::getCRC(const std::string& text) const
{
    char digits[3] = {};
    // The buffer holds two digits and the terminator; a check value of 10 prints as "0A".
    std::snprintf(digits, sizeof(digits), "%02X", requestParamCheck(text.data(), text.size()));
    return digits;
}

std::string QRequestParam::encrytUrlString(const std::string& text) const
{
    const std::string key = QGlobalSettings::getString(QStringLiteral("network"), QStringLiteral("param_key"),
                                                       QString::fromLatin1(kDefaultRequestParamKey))
                                .toStdString();
    const std::string cipher = aesEncrypt(text, key.c_str());
    // The check value is computed over the cipher text, not over the plain parameters.
    return getCRC(cipher) + cipher;
}

QString QRequestParam::toEncryptString() const
{
    return QString::fromStdString(encrytUrlString(toString().toStdString()));
}
