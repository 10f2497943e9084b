#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Response headers by name. Names are stored lower-cased and looked up
// lower-cased, so "Content-Type" and "content-type" (what HTTP/2 servers send)
// are the same header.
class HttpHeaders
{
public:
    // Adds the "name: value" lines of the raw header bytes. The raw bytes may
    // hold several responses (redirects): a later value replaces an earlier one.
    void parse(const QByteArray& raw);

    QString value(const QString& name) const;
    bool contains(const QString& name) const;
    int count() const { return m_headers.size(); }

private:
    QMap<QString, QString> m_headers;
};
