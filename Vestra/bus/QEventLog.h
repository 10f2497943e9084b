#pragma once

#include "VestraExport.h"

#include "JsonUtil.h"
#include "QEventMessage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QEventClient;
class QLocalSocket;
class QTimer;

namespace plat {
class LocalServer;
class NamedMutex;
} // namespace plat

// This process's endpoint of the message bus between the maker's programs
// that run at the same time. One process serves: it listens on the bus name
// and every other endpoint connects to it as a client. A client's message
// reaches only the serving process; the serving process's messages reach
// every client. Which process serves is settled by start() and again, by
// itself, whenever the serving process goes away: whoever holds the bus lock
// may serve.
//
// The bus name, its socket and its lock live in the user's private runtime
// folder, and only processes of the same user are accepted: the messages log
// the account in and out.
//
// Everything runs on the thread that created the endpoint, driven by its
// event loop.
class VESTRA_EXPORT QEventLog : public QObject
{
    Q_OBJECT

public:
    // The message types of the account layer; "Data" carries nothing for
    // either. The account session connects messageReceived and adopts the
    // login (LoggedIn) or logs out (LoggedOut) when its own state differs.
    enum MessageType {
        LoggedIn = 1,
        LoggedOut = 2,
    };

    // The process's endpoint, created (not started) on the first call and
    // kept until the process ends.
    static QEventLog* Instance();

    explicit QEventLog(QObject* parent = nullptr);
    ~QEventLog() override;

    // One election attempt: connect to the serving process within 100 ms,
    // else take the bus lock and serve, else try again in a second. Does
    // nothing while this endpoint serves or is connected. Also restarts an
    // endpoint after stop().
    void start();
    // Sends {"Data", "ProcessId" (this process), "Type"} to the other side:
    // to every client when serving, to the serving process otherwise. Lost
    // while this endpoint has neither role.
    void sendMessage(int type, const QValue& data);
    // Routes a ready-made message text the same way. Every message ends with
    // a line feed; one is added when the text lacks it.
    void sendText(const QString& text);
    // Leaves the bus: closes the connection, the server and the accepted
    // connections, and gives the bus lock up so that another process can
    // serve. The endpoint's clients elect a new server by themselves.
    void stop();

    bool isServer() const { return m_isServer; }
    // Connections the serving endpoint holds at most. The bus links a
    // handful of programs, and any process of the user could otherwise open
    // connections until this process has no descriptors left. A new
    // connection beyond the limit takes the place of an old one rather than
    // being refused: a process that holds every place must not shut the
    // programs of the bus out. The place is taken from a connection that has
    // never sent a message while there is one, the longest idle first: a
    // process that keeps its connections busy with bytes that are no
    // messages, and opens new ones, must not cut a program off between two
    // of its messages.
    static constexpr int kMaxClients = 32;
    // "KarvoGlobalEventServer": the name of the socket and of the bus lock.
    static QString busName();

signals:
    // Every message received, whatever this endpoint's role.
    void messageReceived(int type, const QValue& value);

private slots:
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();

private:
    void createSocket();
    void createServer();
    void route(const QByteArray& bytes);
    // Closes the accepted connection that is least likely a program of the
    // bus (kMaxClients says which).
    void closeOneForANewcomer();

    plat::LocalServer* m_server = nullptr;
    QLocalSocket* m_socket = nullptr;
    bool m_isServer = false;
    std::unique_ptr<plat::NamedMutex> m_mutex;
    QString m_serverName;
    QList<QEventClient*> m_clients;
    // Whether closing idle connections for new ones has been logged since
    // the bus was last below its limit.
    bool m_evictionLogged = false;
    // The pause before the next attempt after the connection to the serving
    // process was lost, and how long that connection stood.
    int m_reconnectMs;
    QElapsedTimer m_connectedFor;
    QEventLineReader m_reader;
    // The pending election attempt; stop() cancels it.
    QTimer* m_retry;
};
