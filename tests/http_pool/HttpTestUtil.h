#pragma once

// Helpers shared by the pooled client's tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace httptest {

inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Everything the logger wrote into the files of a folder (UTF-16LE with a BOM).
inline QString readLogs(const QString& dir)
{
    QString text;
    for (const QString& name : QDir(dir).entryList({"*.log"}, QDir::Files)) {
        QFile file(dir + "/" + name);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    return text;
}

// Bytes 0..n-1 of a pattern that shows misplaced or repeated ranges.
inline std::string payload(size_t n)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return out;
}

} // namespace httptest
