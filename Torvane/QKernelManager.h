#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalSocket;
class QProcess;

namespace plat {
class LocalServer;
}

// The repair tool's end of the browser link "torvane_browser": it listens,
// writes each message to the connected browser, and starts the browser with
// the message as its only argument when none is connected. Messages are
// UTF-8 text, each followed by "\n" (the browser reads line by line); line
// ends inside a message go as %0D and %0A.
//
// Messages sent while a browser that this manager started has not connected
// yet are kept and written, in order, once it connects; a new browser is
// started only when that one has ended or has not connected within the
// connect window. Only the browser process this manager started is taken
// as the browser (its process id, as the socket tells it); any other
// connection to the name is closed. Everything runs on the thread that owns
// the manager.
class QKernelManager : public QObject
{
    Q_OBJECT
public:
    explicit QKernelManager(QObject* parent = nullptr);
    ~QKernelManager() override;

    // The manager of the process, created (and listening) on first use.
    static std::unique_ptr<QKernelManager>& instance();
    // Destroys the manager: closes the link and ends the browser it started.
    static void release();

    // Hands a message ("url:%1") to the browser. Nothing comes back.
    void sendMessage(const QString& msg);

    // The browser program; by default Ambrel in the program folder.
    void setBrowserProgram(const QString& path);
    QString browserProgram() const;
    // How long a started browser may take to connect before the next message
    // gives up on it (10000 ms).
    void setConnectWindow(int ms) { m_connectWindowMs = ms; }
    // How long an ended browser may take to clean up before it is killed
    // (3000 ms).
    void setEndWait(int ms) { m_endWaitMs = ms; }

    bool isListening() const;
    bool isConnected() const { return m_client != nullptr; }

signals:
    void send_message(QString msg);

public slots:
    void onNewConnection();
    void onRecvData();
    void onDisconnected();
    void onMessage(QString msg);

private:
    void startBrowser(const QString& msg);
    // Asks the browser this manager started to end, and kills it when it has
    // not ended within the end wait.
    void endBrowser();
    bool browserStarting() const;
    void writeMessage(QLocalSocket* socket, const QString& msg);

    plat::LocalServer* m_server = nullptr;
    QLocalSocket* m_client = nullptr;
    QProcess* m_browserProcess = nullptr;
    QString m_serverName;

    QString m_browserProgram;
    QStringList m_pending;
    bool m_awaitingConnection = false;
    QElapsedTimer m_startClock;
    int m_connectWindowMs = 10000;
    int m_startTimeoutMs = 30000;
    int m_endWaitMs = 3000;
};
