#pragma once

#include "VestraExport.h"

#include "JsonUtil.h"
#include "QEventMessage.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QLocalSocket;

// One connection accepted by the serving end of the message bus. It owns the
// socket from then on, so the connection outlives the server that accepted
// it until the endpoint lets it go.
class VESTRA_EXPORT QEventClient : public QObject
{
    Q_OBJECT

public:
    QEventClient(QLocalSocket* socket, QObject* parent);
    ~QEventClient() override;

    // Writes the text as UTF-8 and flushes; the flush result.
    bool sendText(const QString& text);
    // Closes the connection; the peer sees it go away.
    void close();
    // Started when the connection was accepted and again whenever the peer
    // sends something: the earliest one is the longest-idle connection.
    const QElapsedTimer& lastHeard() const { return m_lastHeard; }
    // Whether the peer has sent a whole line that reads as a bus message: an
    // endpoint of the bus, not merely a process that keeps a socket busy.
    bool hasSentMessage() const { return m_sentMessage; }

signals:
    void disconnected(QEventClient* client);
    // Every message of another process; messages that carry this process's
    // own id are not passed on.
    void messageReceived(int type, const QValue& value);

private slots:
    void onReadyRead();
    void onDisconnected();

private:
    QLocalSocket* m_socket;
    QEventLineReader m_reader;
    QElapsedTimer m_lastHeard;
    bool m_sentMessage = false;
};
