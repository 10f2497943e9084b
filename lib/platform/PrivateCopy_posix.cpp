/*
 * Implements PrivateCopy with raw POSIX descriptors. create() opens the source once, checks with
 * fstat on that same descriptor that it is a regular file, makes a mkdtemp folder below the
 * private parent, and streams the bytes into a new O_EXCL, O_NOFOLLOW target while hashing them.
 * Descriptor closes its handle on every early return, and copyAndHash looks at the cancel flag
 * before each read. Any failure after the folder exists goes through discard(), which removes the
 * folder tree and clears both paths, so path() stays empty unless the whole sequence succeeded.
 */
#include "PrivateCopy.h"

#include "FileSystem.h"
#include "UserPaths.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now; false when the close reported a failure (a late write error).
    bool close()
    {
        const int fd = m_fd;
        // Marked closed before the call, so the destructor never closes the same number a second
        // time, even when close fails.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, ssize_t length)
{
    while (length > 0) {
        // write may take only part of the buffer, so the loop advances by what was taken: 1048576
        // bytes asked and 300000 written leaves 748576 for the next round.
        const ssize_t written = ::write(fd, data, size_t(length));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

// Copies `in` to `out` and hashes exactly the bytes written.
bool copyAndHash(int in, int out, QCryptographicHash& hash, const std::atomic<bool>* cancel)
{
    // One mebibyte buffer is reused for every round; Uninitialized skips zero-filling because read
    // overwrites the part that is used.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancel && *cancel) {
            return false;
        }
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!writeAll(out, buffer.constData(), got)) {
            return false;
        }
        // Hashed only after the write succeeded, so the digest covers exactly the bytes that are
        // in the copy.
        hash.addData(buffer.constData(), int(got));
    }
}

} // namespace

PrivateCopy::~PrivateCopy()
{
    if (!m_keep) {
        discard();
    }
}

bool PrivateCopy::create(const QString& source, const QString& parent, const QString& name, QString& sha256,
                         const std::atomic<bool>* cancel)
{
    discard();
    m_keep = false;
    sha256.clear();
    // A name with a slash, or equal to "..", would put the copy outside the new folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        !ensurePrivateDir(parent)) {
        return false;
    }
    const Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat info
    {
    };
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // may name later.
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    QByteArray folder = QFile::encodeName(parent + QStringLiteral("/stage-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        return false;
    }
    m_folder = QFile::decodeName(folder);
    const QString target = m_folder + QLatin1Char('/') + name;
    // O_EXCL with O_NOFOLLOW refuses an existing file or link at the target, so only a freshly
    // created file receives the bytes.
    Descriptor out(::open(QFile::encodeName(target).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The mode given to open() is narrowed by the umask; the owner must be
    // able to run the copy whatever the umask says.
    const bool copied = out.get() >= 0 && ::fchmod(out.get(), 0700) == 0 &&
                        copyAndHash(in.get(), out.get(), hash, cancel) && out.close();
    if (!copied) {
        // Removes the half-written copy together with its folder, so a failed call leaves nothing
        // behind.
        discard();
        return false;
    }
    m_path = target;
    sha256 = QString::fromLatin1(hash.result().toHex());
    return true;
}

void PrivateCopy::keep()
{
    m_keep = true;
}

void PrivateCopy::discard()
{
    if (!m_folder.isEmpty()) {
        removeTree(QFile::encodeName(m_folder).toStdString());
    }
    m_folder.clear();
    m_path.clear();
}

} // namespace plat
