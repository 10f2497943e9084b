#include "QEventLog.h"

#include "LocalSocket.h"
#include "NamedMutex.h"
#include "QEventClient.h"
#include "logger.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int kConnectWaitMs = 100;
constexpr int kRetryMs = 1000;
// A client whose server went away waits this long before it elects anew.
// Each further loss of a connection that did not stand doubles the pause, up
// to kRetryMs: a server that accepts and closes at once (one that is full,
// or a program squatting on the name) must not be hammered with connections.
// A connection that stood for kRetryMs was a success and starts over.
constexpr int kReelectMs = 10;

quint64 ownProcessId()
{
    return quint64(QCoreApplication::applicationPid());
}

} // namespace

QEventLog* QEventLog::Instance()
{
    static QEventLog* const instance = new QEventLog();
    return instance;
}

QString QEventLog::busName()
{
    return QStringLiteral("KarvoGlobalEventServer");
}

QEventLog::QEventLog(QObject* parent)
    : QObject(parent), m_mutex(std::make_unique<plat::NamedMutex>(busName())), m_serverName(busName()),
      m_reconnectMs(kReelectMs), m_retry(new QTimer(this))
{
    jsonx::registerMetaType();
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &QEventLog::start);
    createSocket();
    createServer();
}

QEventLog::~QEventLog()
{
    stop();
}

void QEventLog::createSocket()
{
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &QEventLog::onReadyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, &QEventLog::onDisconnected);
    m_reader = QEventLineReader();
}

void QEventLog::createServer()
{
    m_server = new plat::LocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &QEventLog::onNewConnection);
}

void QEventLog::start()
{
    m_retry->stop();
    if (!m_socket) {
        createSocket();
    }
    if (!m_server) {
        createServer();
    }
    if (m_isServer || m_socket->state() == QLocalSocket::ConnectedState) {
        return;
    }
    m_socket->abort();
    if (plat::connectLocalServer(*m_socket, m_serverName, kConnectWaitMs)) {
        m_isServer = false;
        m_connectedFor.start();
        qDebug() << "Client is connected";
        return;
    }
    // An attempt that timed out must not complete later behind our back.
    m_socket->abort();
    if (!m_mutex->isLocked() && !m_mutex->tryLock()) {
        if (!m_mutex->wasBusy()) {
            QLOG_WARNING(L"Bus lock %s cannot be opened", m_mutex->lockPath().toStdWString().c_str());
        }
        m_retry->start(kRetryMs);
        return;
    }
    // Holding the lock makes this the only process that may serve, so a
    // socket file left by a server that died is taken over; a live one never.
    if (m_server->listenTakingOverStale(m_serverName)) {
        m_isServer = true;
        qDebug() << "Server is listening";
        return;
    }
    QLOG_WARNING(L"Bus server cannot listen: %s", m_server->listenErrorString().toStdWString().c_str());
    m_retry->start(kRetryMs);
}

void QEventLog::sendMessage(int type, const QValue& data)
{
    route(QEventMessage::encode(type, ownProcessId(), data));
}

void QEventLog::sendText(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.endsWith('\n')) {
        bytes += '\n';
    }
    route(bytes);
}

void QEventLog::route(const QByteArray& bytes)
{
    if (m_isServer) {
        const QString text = QString::fromUtf8(bytes);
        for (QEventClient* client : qAsConst(m_clients)) {
            client->sendText(text);
        }
        return;
    }
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState) {
        QLOG_DEBUG(L"Bus message lost: not connected");
        return;
    }
    m_socket->write(bytes);
}

void QEventLog::stop()
{
    m_retry->stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->flush();
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_server) {
        m_server->disconnect(this);
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    // Closing only the server would leave the accepted connections standing:
    // the clients would never notice that nobody serves any more.
    for (QEventClient* client : qAsConst(m_clients)) {
        client->disconnect(this);
        client->close();
        client->deleteLater();
    }
    m_clients.clear();
    m_isServer = false;
    m_mutex->unlock();
}

void QEventLog::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_clients.size() >= kMaxClients) {
            if (!m_evictionLogged) {
                m_evictionLogged = true;
                QLOG_WARNING(L"Bus holds %d connections; silent ones make room for new ones first",
                             kMaxClients);
            }
            closeOneForANewcomer();
        }
        auto* client = new QEventClient(socket, this);
        connect(client, &QEventClient::messageReceived, this, &QEventLog::messageReceived);
        connect(client, &QEventClient::disconnected, this, [this](QEventClient* gone) {
            m_clients.removeOne(gone);
            m_evictionLogged = false;
            gone->deleteLater();
        });
        m_clients.append(client);
    }
}

void QEventLog::closeOneForANewcomer()
{
    const auto leaving = std::min_element(m_clients.begin(), m_clients.end(),
                                          [](const QEventClient* a, const QEventClient* b) {
                                              if (a->hasSentMessage() != b->hasSentMessage()) {
                                                  return b->hasSentMessage();
                                              }
                                              return a->lastHeard() < b->lastHeard();
                                          });
    QEventClient* client = *leaving;
    m_clients.erase(leaving);
    client->disconnect(this);
    client->close();
    client->deleteLater();
}

void QEventLog::onReadyRead()
{
    for (const QByteArray& line : m_reader.feed(m_socket->readAll())) {
        QEventMessage message;
        if (QEventMessage::decode(line, message)) {
            emit messageReceived(message.type, message.data);
        }
    }
}

void QEventLog::onDisconnected()
{
    // The socket that reported may still be on the call stack: it goes
    // later, and a fresh one takes its place.
    QLocalSocket* gone = m_socket;
    gone->disconnect(this);
    gone->deleteLater();
    createSocket();
    if (!m_isServer) {
        if (m_connectedFor.isValid() && m_connectedFor.elapsed() >= kRetryMs) {
            m_reconnectMs = kReelectMs;
        }
        m_connectedFor.invalidate();
        m_retry->start(m_reconnectMs);
        m_reconnectMs = qMin(2 * m_reconnectMs, kRetryMs);
    }
}
