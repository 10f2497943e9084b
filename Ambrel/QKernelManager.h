#pragma once

#include "QLinkBuffer.h"

#include <QObject>
#include <QString>

#include <memory>

class QLocalSocket;

// The browser's end of the repair tool's link "torvane_browser": connected
// once at start-up, read-only afterwards. Every message that arrives is handed
// on through recv_message; when the repair tool closes the link the browser
// keeps running and simply hears nothing more.
class QKernelManager : public QObject
{
    Q_OBJECT

public:
    // The one manager of the process, created on first use.
    static std::unique_ptr<QKernelManager>& instance();
    // Destroys the manager; its socket goes with it, which closes the link.
    static void release();

    ~QKernelManager() override;

    // Connects to the repair tool's server and waits at most `timeoutMs`.
    bool connectServer(int timeoutMs = 1000);

    // The server to connect to; "torvane_browser" unless changed before
    // connectServer.
    const QString& serverName() const { return m_serverName; }
    void setServerName(const QString& name) { m_serverName = name; }

    bool isConnected() const;

signals:
    void recv_message(QString message);

private slots:
    void onReadyRead();
    void onDisconnected();

private:
    QKernelManager();
    void dropSocket();

    std::unique_ptr<QLocalSocket> m_socket;
    QString m_serverName;
    QLinkBuffer m_buffer;
};
