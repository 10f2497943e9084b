#pragma once

// The account server program, run by the tests of this module in development
// mode over HTTPS on 127.0.0.1, with a CA made for this test process.

#include "JsonUtil.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <string>

namespace usertest {

// A request line of the server's log: method and target (query values of
// secrets redacted).
struct LoggedRequest
{
    QString method;
    QString target;
    QString path() const { return target.section(QLatin1Char('?'), 0, 0); }
};

class AccountServer
{
public:
    ~AccountServer();

    // Starts the program with the module's seed; false with a message when
    // it did not come up.
    bool start(QString& error);

    // "https://127.0.0.1:<port>/"
    const QString& baseUrl() const { return m_baseUrl; }
    const QString& caFile() const { return m_caFile; }

    // The last API request as the server received it (development mode):
    // "method", "path", "query" (raw, in order), "params" and "headers"
    // ([name, value] pairs), "body", secret values as "***" and each of them
    // in "redacted" ({"where", "index", "name", "hmac"}, see digest()).
    QValue lastRequest() const;
    // Every request so far, in the order the server logged them.
    std::vector<LoggedRequest> loggedRequests() const;
    // Moves the server's clock on.
    bool advanceClock(int seconds) const;
    // The key of this run that the server's /dev/ endpoints need (header
    // X-Dev-Key), read from the file beside its database.
    QString devKey() const;
    // The digest the echo of the last request gives beside a redacted value:
    // hex HMAC-SHA256 of the value as sent, keyed with devKey().
    std::string digest(const std::string& value) const;

private:
    QValue devCall(const QString& pathAndQuery, bool post) const;

    QProcess m_process;
    QString m_dir;
    QString m_baseUrl;
    QString m_caFile;
};

// Receives one kind of reply of the web API client by its signature text.
class ReplyCatcher : public QObject
{
    Q_OBJECT

public:
    bool ok = false;
    QValue data;
    QString message;
    int count = 0;

public slots:
    void onReply(bool success, const QValue& value, const QString& text);

signals:
    void replied();
};

// Receives what QDesktopServices would open (QDesktopServices::setUrlHandler).
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void handle(const QUrl& url) { urls << url; }
};

} // namespace usertest
