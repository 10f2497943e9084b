#include "QEventClient.h"

#include <QCoreApplication>
#include <QLocalSocket>

QEventClient::QEventClient(QLocalSocket* socket, QObject* parent) : QObject(parent), m_socket(socket)
{
    // The accepting server is the socket's parent and may be deleted first
    // (stop), which would take the socket with it while this object still
    // uses it. As a child of this object it goes when the client goes.
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &QEventClient::onReadyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, &QEventClient::onDisconnected);
    m_lastHeard.start();
}

QEventClient::~QEventClient()
{
    // Closing emits disconnected, which must not reach a half-destroyed object.
    m_socket->disconnect(this);
    m_socket->close();
}

bool QEventClient::sendText(const QString& text)
{
    m_socket->write(text.toUtf8());
    return m_socket->flush();
}

void QEventClient::close()
{
    m_socket->close();
}

void QEventClient::onReadyRead()
{
    m_lastHeard.start();
    const quint64 ownId = quint64(QCoreApplication::applicationPid());
    for (const QByteArray& line : m_reader.feed(m_socket->readAll())) {
        QEventMessage message;
        if (!QEventMessage::decode(line, message)) {
            continue;
        }
        m_sentMessage = true;
        if (message.processId != ownId) {
            emit messageReceived(message.type, message.data);
        }
    }
}

void QEventClient::onDisconnected()
{
    emit disconnected(this);
}
