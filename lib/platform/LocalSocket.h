#pragma once

// Local sockets between our own programs ("torvane_win", "ambrel_win",
// "torvane_browser", ...).
//
// A server name is a per-user name: it becomes a socket file in the private
// per-user runtime folder, so two users on one machine never see each other's
// servers. Servers make their socket file user-only and hand out only
// connections whose peer runs under the server's own user id.
//
// Unlike a Windows pipe name, a socket file outlives a crashed server. Such a
// stale name may be removed, but only when connecting to it is refused or the
// file is missing: a server that is merely slow to answer keeps its name,
// since removing the file would take the name from a live instance.

#include <QAbstractSocket>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QString>

#include <functional>

namespace plat {

// The socket file that serves `name`. A name that already is an absolute path
// is kept as it is (tests use that); every other name lies in the private
// per-user runtime folder, which is created when missing.
QString localServerPath(const QString& name);

// Connects `socket` to the local server `name` and waits for at most
// `timeoutMs`; true when connected.
bool connectLocalServer(QLocalSocket& socket, const QString& name, int timeoutMs,
                        QIODevice::OpenMode mode = QIODevice::ReadWrite);

// What a look at a server name finds. Never waits: a local connection is
// either made, refused or put back at once. A live server sees the look as a
// connection that closes at once without data.
enum class LocalServerState {
    Missing, // no file under the name
    Refused, // a file, but nobody listens on it: a stale name
    Live,    // a server accepted the connection (or its queue is full)
    Unknown, // anything else (no permission, not a socket folder, ...)
};
LocalServerState probeLocalServer(const QString& name);

// Removes the socket file of `name` when it is stale (Refused) and returns
// true when the name is free afterwards (it was stale or Missing). A Live or
// Unknown name is left alone and gives false.
bool removeStaleLocalServer(const QString& name);

// User id of the process at the other end of a connected local socket
// descriptor; -1 when the system cannot tell.
qint64 localPeerUid(qintptr descriptor);

// Process id of the process at the other end of a connected local socket
// descriptor, as it was when the connection was made; -1 when the system
// cannot tell.
qint64 localPeerPid(qintptr descriptor);

// The effective user id of this process.
qint64 currentUid();

// A QLocalServer for per-user names. Use `listenPrivate` (or
// `listenTakingOverStale`) instead of QLocalServer::listen: the socket file is
// created user-only (what QLocalServer::UserAccessOption asks for) without
// ever replacing an existing file, which QLocalServer's own listen with
// UserAccessOption silently does, even when that file belongs to a live server.
// Pending connections from a peer of another user id are closed before they
// reach nextPendingConnection(). close() and the destructor remove the socket
// file, so a server that ends cleanly leaves no name behind.
class LocalServer : public QLocalServer
{
    Q_OBJECT
public:
    explicit LocalServer(QObject* parent = nullptr);
    ~LocalServer() override;

    // Listens on the per-user name. Fails with AddressInUseError when a file
    // already stands under the name, live or stale.
    bool listenPrivate(const QString& name);

    // Listens on the name; on AddressInUseError removes the name when it is
    // stale and listens once more. A live server's name is never removed.
    bool listenTakingOverStale(const QString& name);

    // The error of the last failed listenPrivate (QLocalServer::serverError()
    // does not see failures of our own socket set-up).
    QAbstractSocket::SocketError listenError() const { return m_listenError; }
    QString listenErrorString() const { return m_listenErrorString; }

    // Runs between bind() and listen() of every later listen, on the
    // listening thread (null for none). Tests use it to hold a new socket in
    // the state where it still refuses connections.
    static void setAfterBindHook(std::function<void()> hook);

    // The user id whose peers are accepted; the process's own by default.
    qint64 allowedUid() const { return m_allowedUid; }
    void setAllowedUid(qint64 uid) { m_allowedUid = uid; }

    // Connections closed because their peer had another user id.
    int refusedPeers() const { return m_refusedPeers; }

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    void setListenError(QAbstractSocket::SocketError error, const QString& text);

    static std::function<void()> s_afterBindHook;

    qint64 m_allowedUid;
    int m_refusedPeers = 0;
    QAbstractSocket::SocketError m_listenError = QAbstractSocket::UnknownSocketError;
    QString m_listenErrorString;
};

} // namespace plat
