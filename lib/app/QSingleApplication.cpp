#include "QSingleApplication.h"

#include "LocalSocket.h"
#include "logger.h"
#include "Process.h"
#include "ProgramInfo.h"
#include "UserPaths.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTranslator>
#include <QWidget>

#include <cstdio>

namespace {

// How long a later start waits for the first instance to answer.
constexpr int kAlreadyRunningWaitMs = 1000;

bool isTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin])) {
        ++begin;
    }
    while (end > begin && isTrimmed(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return text;
}

std::string optionKey(const QString& name)
{
    return asciiLower(name.toUtf8().toStdString());
}

} // namespace

QSingleApplication::QSingleApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The raw command line, not argv: QApplication has already taken out the
    // options it understands.
    m_options = parseOptions(plat::processCommandLine().toUtf8().toStdString());
    m_arguments = plat::processArguments();
}

QSingleApplication::~QSingleApplication()
{
    // The name goes first, so no later start connects to a dying instance;
    // then the window, which may need the application while it is destroyed.
    // Connections closing with the server hand nothing on any more.
    if (m_server) {
        for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>()) {
            socket->disconnect(this);
        }
    }
    m_buffers.clear();
    m_server.reset();
    m_mainWindow.reset();
}

std::vector<std::string> QSingleApplication::parseCommandLine(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string current;
    bool inQuotes = false;
    for (const char c : line) {
        if (c == '"' || c == '\'') {
            inQuotes = !inQuotes;
        } else if (c == ' ' && !inQuotes) {
            if (!current.empty()) {
                tokens.push_back(current);
                current.clear();
            }
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        tokens.push_back(current);
    }
    return tokens;
}

QSingleApplication::OptionMap QSingleApplication::parseOptions(const std::string& line)
{
    OptionMap options;
    for (const std::string& token : parseCommandLine(line)) {
        const std::string item = trimmed(token);
        if (item.empty() || (item[0] != '-' && item[0] != '\\')) {
            continue;
        }
        const std::size_t nameStart = item.find_first_not_of('-');
        std::string name = nameStart == std::string::npos ? std::string() : item.substr(nameStart);
        std::string value;
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        options[asciiLower(name)] = value;
    }
    return options;
}

void QSingleApplication::setServerName(const QString& name)
{
    m_serverName = name;
}

void QSingleApplication::setMainWindow(std::shared_ptr<QWidget> window)
{
    m_mainWindow = std::move(window);
}

QWidget* QSingleApplication::mainWindow() const
{
    return m_mainWindow.get();
}

QStringList QSingleApplication::commandLineArguments() const
{
    return m_arguments;
}

bool QSingleApplication::hasOption(const QString& name) const
{
    return m_options.count(optionKey(name)) != 0;
}

QString QSingleApplication::option(const QString& name) const
{
    const auto found = m_options.find(optionKey(name));
    return found == m_options.end() ? QString() : QString::fromStdString(found->second);
}

void QSingleApplication::loadTranslator(const QString& dir, const QString& name, const QString& lang)
{
    const QString path = QStringLiteral("%1/language/%2_%3.qm").arg(dir).arg(name).arg(lang);
    if (!QFileInfo::exists(path)) {
        return;
    }
    m_translator = std::make_unique<QTranslator>();
    m_translator->load(path);
    QCoreApplication::installTranslator(m_translator.get());
}

void QSingleApplication::loadTranslator(const QString& name, const QString& lang)
{
    // The language folder ships beside the binaries; the program that loaded
    // us (the launcher) may live elsewhere.
    loadTranslator(plat::moduleDir(), name, lang);
}

void QSingleApplication::launch(const QString& program, const QStringList& args)
{
    plat::startDetached(program, args);
}

void QSingleApplication::showOnTop()
{
    if (!m_mainWindow) {
        return;
    }
    m_mainWindow->show();
    m_mainWindow->raise();
}

bool QSingleApplication::isRunning()
{
    QLocalSocket socket;
    if (!plat::connectLocalServer(socket, m_serverName, kAlreadyRunningWaitMs, QIODevice::ReadWrite)) {
        return false;
    }
    onAlreadyRunning(&socket);
    socket.close();
    return true;
}

bool QSingleApplication::startServer()
{
    m_client = nullptr;
    m_server = std::make_unique<plat::LocalServer>(this);
    connect(m_server.get(), &QLocalServer::newConnection, this, &QSingleApplication::newLocalConnection);
    const QString reason = plat::runtimeDirFallbackReason();
    if (!reason.isEmpty()) {
        QLOG_INFO(L"single instance: %s; sockets and locks live in %s", reason.toStdWString().c_str(),
                  plat::runtimeDir().toStdWString().c_str());
    }
    // Without a guard the instance still runs; later starts then run beside it.
    m_server->listenTakingOverStale(m_serverName);
    return true;
}

int QSingleApplication::run()
{
    if (isRunning()) {
        // Without this line a start that ended at once looks like a crash.
        QLOG_INFO(L"single instance: another instance answers on \"%s\"; it brings its window forward "
                  L"and this start ends",
                  m_serverName.toStdWString().c_str());
        std::fprintf(stderr, "%s\n", alreadyRunningNotice().toUtf8().constData());
        return 0;
    }
    startServer();
    beforeRun();
    const int result = onRun();
    afterRun();
    return result;
}

void QSingleApplication::newLocalConnection()
{
    acceptConnection();
}

void QSingleApplication::receiveMessage(const QString&) {}

void QSingleApplication::onAlreadyRunning(QLocalSocket*) {}

QString QSingleApplication::alreadyRunningNotice() const
{
    return QStringLiteral("%1 is already running; its window was brought to the front")
        .arg(applicationName());
}

void QSingleApplication::acceptConnection()
{
    if (m_mainWindow) {
        m_mainWindow->showNormal();
        m_mainWindow->activateWindow();
        // Activation alone leaves the window behind others where the window
        // manager (or the lack of one) does not restack on focus.
        m_mainWindow->raise();
        QLOG_INFO(L"single instance: a later start connected; the window is brought forward");
    }
    if (m_server && m_server->hasPendingConnections()) {
        m_client = m_server->nextPendingConnection();
        connect(m_client, &QLocalSocket::readyRead, this, &QSingleApplication::onReadyRead);
        connect(m_client, &QLocalSocket::disconnected, this, &QSingleApplication::onDisconnected);
    }
}

int QSingleApplication::onRun()
{
    return 0;
}

void QSingleApplication::beforeRun() {}

void QSingleApplication::afterRun() {}

void QSingleApplication::onReadyRead()
{
    // Read the socket that has the data: an older connection may still be
    // open after a newer one became m_client.
    if (auto* socket = qobject_cast<QLocalSocket*>(sender())) {
        readMessages(socket);
    }
}

void QSingleApplication::readMessages(QLocalSocket* socket)
{
    // Each connection has its own buffer: a message may arrive in pieces (a
    // character cut in two among them), and one connection's unfinished text
    // must never join another's.
    QLinkBuffer& buffer = m_buffers[socket];
    const QStringList messages = buffer.append(socket->readAll());
    const bool overflowed = buffer.overflowed();
    if (overflowed) {
        QLOG_WARNING(L"single instance: a message longer than %d bytes was dropped and the connection closed",
                     QLinkBuffer::kMaxMessageBytes);
        m_buffers.erase(socket);
    }
    for (const QString& message : messages) {
        receiveMessage(message);
    }
    if (overflowed) {
        socket->abort();
    }
}

void QSingleApplication::onDisconnected()
{
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket) {
        return;
    }
    // What arrived just before the close still counts; an unfinished message
    // goes with its connection, since its end will never come.
    if (m_buffers.count(socket) != 0 || socket->bytesAvailable() > 0) {
        readMessages(socket);
    }
    m_buffers.erase(socket);
    // Only the client that went away is forgotten, not a newer one.
    if (socket == m_client) {
        m_client = nullptr;
    }
}
