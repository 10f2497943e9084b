#include "HttpHeaders.h"

#include <QStringList>

void HttpHeaders::parse(const QByteArray& raw)
{
    if (raw.isEmpty()) {
        return;
    }
    const QStringList lines = QString::fromUtf8(raw).split(QStringLiteral("\r\n"));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        // Status lines ("HTTP/1.1 200 OK") and the empty line after each
        // response carry no colon and fall out here.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            continue;
        }
        m_headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
}

QString HttpHeaders::value(const QString& name) const
{
    return m_headers.value(name.toLower());
}

bool HttpHeaders::contains(const QString& name) const
{
    return m_headers.contains(name.toLower());
}
