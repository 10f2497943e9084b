#include "QKernelManager.h"

#include "LocalSocket.h"
#include "logger.h"

#include <QLocalSocket>

std::unique_ptr<QKernelManager>& QKernelManager::instance()
{
    static std::unique_ptr<QKernelManager> manager;
    if (!manager) {
        manager.reset(new QKernelManager);
    }
    return manager;
}

void QKernelManager::release()
{
    instance().reset();
}

QKernelManager::QKernelManager() : m_serverName(QStringLiteral("torvane_browser")) {}

QKernelManager::~QKernelManager()
{
    dropSocket();
}

void QKernelManager::dropSocket()
{
    if (m_socket) {
        // Closing the socket emits disconnected(); that must not come back
        // into a manager that is letting the socket go.
        m_socket->disconnect(this);
        m_socket.reset();
    }
    m_buffer.clear();
}

bool QKernelManager::connectServer(int timeoutMs)
{
    dropSocket();
    m_socket = std::make_unique<QLocalSocket>();
    if (!plat::connectLocalServer(*m_socket, m_serverName, timeoutMs, QIODevice::ReadWrite)) {
        return false;
    }
    connect(m_socket.get(), &QLocalSocket::readyRead, this, &QKernelManager::onReadyRead);
    connect(m_socket.get(), &QLocalSocket::disconnected, this, &QKernelManager::onDisconnected);
    // Bytes that arrived while connecting raise no readyRead of their own.
    // They are read from the event loop, once the main window listens:
    // handed on now, they would reach nobody.
    if (m_socket->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(this, &QKernelManager::onReadyRead, Qt::QueuedConnection);
    }
    return true;
}

bool QKernelManager::isConnected() const
{
    return m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

void QKernelManager::onReadyRead()
{
    if (!m_socket) {
        return;
    }
    const QStringList messages = m_buffer.append(m_socket->readAll());
    for (const QString& message : messages) {
        emit recv_message(message);
    }
    if (m_buffer.overflowed() && m_socket) {
        QLOG_WARNING(L"link: a message longer than %d bytes was dropped and the link closed",
                     QLinkBuffer::kMaxMessageBytes);
        // Runs onDisconnected, which lets the socket go.
        m_socket->abort();
    }
}

void QKernelManager::onDisconnected()
{
    if (!m_socket) {
        return;
    }
    // Whatever arrived just before the close is still handed on; an
    // unfinished message is not, since its end will never come.
    onReadyRead();
    QLocalSocket* socket = m_socket.release();
    socket->disconnect(this);
    m_buffer.clear();
    // This runs inside the socket's own disconnected() emission.
    socket->deleteLater();
}
