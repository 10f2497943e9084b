#include "LocalSocket.h"

#include "UserPaths.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

namespace {

bool fillAddress(const QByteArray& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= int(sizeof(address.sun_path))) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

void closeQuietly(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// The lock of one server name. Every removal of a socket file happens under
// it, so that two starts that both found the same stale name cannot take
// turns: one removes it and listens, and the other then finds a live server
// instead of removing the fresh file. A server holds it from bind() to
// listen() too: in between its new file refuses connections like a stale one,
// and a removal then would take the name from a server about to be live.
class NameLock
{
public:
    explicit NameLock(const QByteArray& socketPath)
    {
        // Not ".lock": that is the file of a NamedMutex of the server's name,
        // which the process that listens may already hold.
        const QByteArray lockPath = socketPath + ".namelock";
        m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~NameLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

LocalServerState probePath(const QByteArray& path)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        return LocalServerState::Unknown;
    }
    struct stat info;
    if (::lstat(path.constData(), &info) != 0) {
        return errno == ENOENT ? LocalServerState::Missing : LocalServerState::Unknown;
    }
    // A non-blocking connect on a local socket never waits: it is accepted
    // into the server's queue, refused when nobody listens, or put back with
    // EAGAIN when the queue is full (a busy, live server).
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return LocalServerState::Unknown;
    }
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    switch (error) {
    case 0:
    case EAGAIN:
    case EINPROGRESS:
        return LocalServerState::Live;
    case ECONNREFUSED:
        return LocalServerState::Refused;
    case ENOENT:
        return LocalServerState::Missing;
    default:
        return LocalServerState::Unknown;
    }
}

} // namespace

QString localServerPath(const QString& name)
{
    if (name.startsWith(QLatin1Char('/'))) {
        return name;
    }
    const QString dir = runtimeDir();
    if (dir.isEmpty()) {
        return QString();
    }
    return dir + QLatin1Char('/') + name;
}

bool connectLocalServer(QLocalSocket& socket, const QString& name, int timeoutMs, QIODevice::OpenMode mode)
{
    const QString path = localServerPath(name);
    if (path.isEmpty()) {
        return false;
    }
    socket.connectToServer(path, mode);
    return socket.state() == QLocalSocket::ConnectedState || socket.waitForConnected(timeoutMs);
}

LocalServerState probeLocalServer(const QString& name)
{
    const QString path = localServerPath(name);
    if (path.isEmpty()) {
        return LocalServerState::Unknown;
    }
    return probePath(QFile::encodeName(path));
}

bool removeStaleLocalServer(const QString& name)
{
    const QString path = localServerPath(name);
    if (path.isEmpty()) {
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    NameLock lock(encoded);
    if (!lock.held()) {
        return false;
    }
    switch (probePath(encoded)) {
    case LocalServerState::Missing:
        return true;
    case LocalServerState::Refused:
        return ::unlink(encoded.constData()) == 0 || errno == ENOENT;
    case LocalServerState::Live:
    case LocalServerState::Unknown:
        break;
    }
    return false;
}

qint64 localPeerUid(qintptr descriptor)
{
    ucred credentials;
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return -1;
    }
    return qint64(credentials.uid);
}

qint64 localPeerPid(qintptr descriptor)
{
    ucred credentials;
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials) || credentials.pid <= 0) {
        return -1;
    }
    return qint64(credentials.pid);
}

qint64 currentUid()
{
    return qint64(::geteuid());
}

std::function<void()> LocalServer::s_afterBindHook;

void LocalServer::setAfterBindHook(std::function<void()> hook)
{
    s_afterBindHook = std::move(hook);
}

LocalServer::LocalServer(QObject* parent) : QLocalServer(parent), m_allowedUid(currentUid()) {}

LocalServer::~LocalServer() = default;

void LocalServer::setListenError(QAbstractSocket::SocketError error, const QString& text)
{
    m_listenError = error;
    m_listenErrorString = text;
}

bool LocalServer::listenPrivate(const QString& name)
{
    if (isListening()) {
        setListenError(QAbstractSocket::OperationError, QStringLiteral("already listening"));
        return false;
    }
    const QString path = localServerPath(name);
    if (path.isEmpty()) {
        setListenError(QAbstractSocket::SocketAccessError, QStringLiteral("no private runtime folder"));
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address;
    if (!fillAddress(encoded, address)) {
        setListenError(QAbstractSocket::HostNotFoundError, QStringLiteral("socket path too long: ") + path);
        return false;
    }
    NameLock lock(encoded);
    if (!lock.held()) {
        setListenError(QAbstractSocket::SocketAccessError, QStringLiteral("cannot lock the name: ") +
                                                               QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setListenError(QAbstractSocket::SocketResourceError, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // bind() creates the socket file and fails on any existing file, so an
    // existing name (live or stale) is never replaced.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        closeQuietly(fd);
        setListenError(error == EADDRINUSE ? QAbstractSocket::AddressInUseError
                                           : QAbstractSocket::SocketAccessError,
                       QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    if (s_afterBindHook) {
        s_afterBindHook();
    }
    // Narrowed before listen(): until then every connection attempt is refused.
    if (::chmod(encoded.constData(), S_IRWXU) != 0 || ::listen(fd, 50) != 0) {
        const int error = errno;
        ::unlink(encoded.constData());
        closeQuietly(fd);
        setListenError(QAbstractSocket::SocketAccessError, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    if (!QLocalServer::listen(qintptr(fd))) {
        ::unlink(encoded.constData());
        closeQuietly(fd);
        setListenError(serverError(), errorString());
        return false;
    }
    setListenError(QAbstractSocket::UnknownSocketError, QString());
    return true;
}

bool LocalServer::listenTakingOverStale(const QString& name)
{
    if (listenPrivate(name)) {
        return true;
    }
    if (m_listenError != QAbstractSocket::AddressInUseError || !removeStaleLocalServer(name)) {
        return false;
    }
    return listenPrivate(name);
}

void LocalServer::incomingConnection(quintptr socketDescriptor)
{
    const qint64 peer = localPeerUid(qintptr(socketDescriptor));
    if (peer < 0 || peer != m_allowedUid) {
        ++m_refusedPeers;
        ::close(int(socketDescriptor));
        return;
    }
    QLocalServer::incomingConnection(socketDescriptor);
}

} // namespace plat
