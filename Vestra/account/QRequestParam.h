#pragma once

#include "VestraExport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

// The parameters of a web request, in the order added, as a plain query
// string or as the encrypted form that the maker's server reads: a two-digit
// check value followed by the AES text of the joined parameters.
class VESTRA_EXPORT QRequestParam : public QObject
{
    Q_OBJECT

public:
    explicit QRequestParam(QObject* parent = nullptr);

    // Appends "key=value"; with encode the value's UTF-8 bytes are
    // percent-encoded (all but letters, digits and "-._~").
    void addParam(const QString& key, const QString& value, bool encode);
    // The entries joined with "&", without a leading "?".
    QString toString() const;
    // Two upper-case hex digits of the 8-bit check value of the text.
    std::string getCRC(const std::string& text) const;
    // The check value of the cipher text followed by the cipher text (Base64
    // of AES-256 under the parameter key, setting network/param_key).
    std::string encrytUrlString(const std::string& text) const;
    QString toEncryptString() const;

private:
    QStringList m_params;
};
