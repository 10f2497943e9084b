/*
 * Walks the numeric entries of a proc-style root and keeps those whose folder is owned by the
 * given uid. For each it collects the trimmed comm text, plus the file name of the first cmdline
 * argument when the two differ. Entries that vanish or cannot be read yield empty reads and so add
 * nothing.
 */
#include "ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Reads at most `limit` bytes; the files of /proc report no size.
QByteArray readSmall(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    // read(limit) stops at limit bytes: comm is cut at 64, cmdline at 4096.
    return file.read(limit);
}

bool ownedBy(const QString& path, unsigned uid)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid == uid;
}

} // namespace

QStringList userProgramNames(const QString& procRoot, unsigned uid)
{
    QStringList names;
    const QDir root(procRoot);
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        // Entries that are not numbers, such as self or sys, are not processes.
        entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        const QString dir = root.filePath(entry);
        if (!ownedBy(dir, uid)) {
            continue;
        }
        const QString comm = QString::fromUtf8(readSmall(dir + QStringLiteral("/comm"), 64)).trimmed();
        if (!comm.isEmpty()) {
            names.append(comm);
        }
        // The arguments are NUL-separated; the first names the program.
        const QByteArray arguments = readSmall(dir + QStringLiteral("/cmdline"), 4096);
        // indexOf gives -1 when there is no NUL, and left(-1) returns the whole array, so a lone
        // argument without a terminator still counts.
        const QString first = QString::fromUtf8(arguments.left(arguments.indexOf('\0')));
        const QString program = QFileInfo(first).fileName();
        if (!program.isEmpty() && program != comm) {
            names.append(program);
        }
    }
    return names;
}

QStringList userProgramNames()
{
    return userProgramNames(QStringLiteral("/proc"), static_cast<unsigned>(::getuid()));
}

} // namespace plat
