#include "QKernelManager.h"
#include "QGlobal.h"

#include "LocalSocket.h"
#include "Process.h"
#include "ProgramInfo.h"
#include "logger.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

QKernelManager::QKernelManager(QObject* parent)
    : QObject(parent), m_serverName(QStringLiteral("torvane_browser"))
{
    m_server = new plat::LocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &QKernelManager::onNewConnection);
    // A name left by a crashed repair tool is taken over; a live one never is.
    m_server->listenTakingOverStale(m_serverName);
}

QKernelManager::~QKernelManager()
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->close();
        m_client = nullptr;
    }
    // Closing removes our own socket file; a name that another live server
    // holds (our listen failed) stays with it.
    m_server->close();
    endBrowser();
}

namespace {

std::unique_ptr<QKernelManager>& managerSlot()
{
    static std::unique_ptr<QKernelManager> manager;
    return manager;
}

} // namespace

std::unique_ptr<QKernelManager>& QKernelManager::instance()
{
    std::unique_ptr<QKernelManager>& manager = managerSlot();
    if (!manager) {
        manager = std::make_unique<QKernelManager>();
    }
    return manager;
}

void QKernelManager::release()
{
    managerSlot().reset();
}

void QKernelManager::setBrowserProgram(const QString& path)
{
    m_browserProgram = path;
}

QString QKernelManager::browserProgram() const
{
    if (!m_browserProgram.isEmpty()) {
        return m_browserProgram;
    }
    const QString folder = QGlobal::appPath().isEmpty() ? plat::moduleDir() : QGlobal::appPath();
    return folder + QLatin1Char('/') + plat::executableName(QStringLiteral("Ambrel"));
}

bool QKernelManager::isListening() const
{
    return m_server->isListening();
}

void QKernelManager::sendMessage(const QString& msg)
{
    if (m_client) {
        writeMessage(m_client, msg);
        return;
    }
    // Kept until a browser connects; the oldest waiting message is the one a
    // new browser gets as its argument, so they all open in the order sent.
    m_pending.append(msg);
    if (browserStarting()) {
        return;
    }
    startBrowser(m_pending.takeFirst());
}

void QKernelManager::onMessage(QString msg)
{
    sendMessage(msg);
}

void QKernelManager::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket) {
            break;
        }
        // Any program of the user can connect to the name; only the browser
        // this manager started is the browser. Another connection taken as
        // it would, by closing, make the next message start a second browser
        // and end the one in use.
        const qint64 peer = plat::localPeerPid(socket->socketDescriptor());
        const qint64 browser = m_browserProcess ? m_browserProcess->processId() : 0;
        if (peer <= 0 || peer != browser) {
            QLOG_WARNING(L"link: a connection from process %lld is not the browser (%lld), closed", peer,
                         browser);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, &QKernelManager::onRecvData);
        connect(socket, &QLocalSocket::disconnected, this, &QKernelManager::onDisconnected);
        m_client = socket;
    }
    if (!m_client) {
        return;
    }
    m_awaitingConnection = false;
    const QStringList pending = m_pending;
    m_pending.clear();
    for (const QString& msg : pending) {
        writeMessage(m_client, msg);
    }
}

void QKernelManager::onRecvData()
{
    // The browser sends nothing; whatever comes is read and dropped so that
    // it does not pile up.
    if (auto* socket = qobject_cast<QLocalSocket*>(sender())) {
        socket->readAll();
    }
}

void QKernelManager::onDisconnected()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket) {
        return;
    }
    // Only the connection that closed is forgotten: an older one closing
    // must not cut the link to a newer browser.
    if (socket == m_client) {
        m_client = nullptr;
    }
    socket->deleteLater();
}

void QKernelManager::writeMessage(QLocalSocket* socket, const QString& msg)
{
    // A line end inside a message (a file name may hold one) would split it
    // into two at the browser; as %0D/%0A the address still names the same
    // file or page.
    QByteArray line = msg.toUtf8();
    line.replace('\r', "%0D").replace('\n', "%0A");
    line.append('\n');
    socket->write(line);
    socket->flush();
}

bool QKernelManager::browserStarting() const
{
    return m_awaitingConnection && m_browserProcess && m_browserProcess->state() != QProcess::NotRunning &&
           m_startClock.isValid() && m_startClock.elapsed() < m_connectWindowMs;
}

void QKernelManager::startBrowser(const QString& msg)
{
    const QString program = browserProgram();
    if (!QFileInfo::exists(program)) {
        QLOG_ERROR(L"Not exists \"%s\"!", program.toStdWString().c_str());
        return;
    }
    // A browser of ours that is still here has not connected in time.
    endBrowser();
    m_browserProcess = new QProcess(this);
    m_browserProcess->setStandardInputFile(QProcess::nullDevice());
    plat::setChildOutput(*m_browserProcess, plat::ChildOutput::Forward);
    m_browserProcess->start(program, QStringList{msg}, QIODevice::ReadWrite);
    if (!m_browserProcess->waitForStarted(m_startTimeoutMs)) {
        QLOG_ERROR(L"Failed to start program Ambrel!");
        return;
    }
    m_awaitingConnection = true;
    m_startClock.start();
}

void QKernelManager::endBrowser()
{
    QProcess* process = m_browserProcess;
    m_browserProcess = nullptr;
    m_awaitingConnection = false;
    if (!process) {
        return;
    }
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(m_endWaitMs)) {
            process->kill();
            process->waitForFinished(-1);
        }
    }
    delete process;
}
