#include "NamedMutex.h"

#include "UserPaths.h"

#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

// Room for the digest and ".lock" within a file name of 255 bytes.
constexpr int kMaxPlainName = 200;

} // namespace

NamedMutex::NamedMutex(const QString& name) : m_name(name) {}

NamedMutex::~NamedMutex()
{
    unlock();
}

QString NamedMutex::lockPathFor(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('_') || c == QLatin1Char('-');
        safe += plain ? c : QLatin1Char('_');
    }
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.'))) {
        safe.prepend(QLatin1Char('_'));
    }
    // Replacing characters makes different names meet ("a/b" and "a_b", any
    // two Chinese names of one length), and a long name would exceed what a
    // file name may hold; such names carry a digest of the whole name.
    if (safe != name || safe.size() > kMaxPlainName) {
        const QByteArray digest =
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        safe = safe.left(kMaxPlainName) + QLatin1Char('-') + QString::fromLatin1(digest);
    }
    const QString folder = runtimeDir();
    if (folder.isEmpty()) {
        return QString();
    }
    return folder + QStringLiteral("/") + safe + QStringLiteral(".lock");
}

QString NamedMutex::lockPath() const
{
    return lockPathFor(m_name);
}

bool NamedMutex::tryLock()
{
    m_busy = false;
    if (m_fd >= 0) {
        return true;
    }
    const QString path = lockPath();
    if (path.isEmpty()) {
        return false;
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m_busy = errno == EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void NamedMutex::unlock()
{
    if (m_fd < 0) {
        return;
    }
    // The file stays: removing it would let a later locker take a fresh
    // inode while a waiter still holds the old one.
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace plat
