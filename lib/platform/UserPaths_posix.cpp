/*
 * Works out the current user's name, home folder, XDG data, config and cache folders, and a
 * private runtime folder on POSIX systems. An environment variable counts only when it holds an
 * absolute path. Otherwise the password database or a fixed folder below home supplies the value.
 * runtimeDir uses XDG_RUNTIME_DIR only when that folder passes the ownership and mode check.
 * Failing that, it falls back to a folder below the cache home made by ensurePrivateDir, which
 * creates missing levels with mode 0700 and then tightens the final folder.
 */
#include "UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace plat {

namespace {

// The returned entry's strings live in storage and buffer, so callers keep both alive while
// reading it; null when the user has no entry or the lookup fails.
const passwd* ownEntry(passwd& storage, std::vector<char>& buffer)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit; 16384 is then the starting size.
    buffer.resize(size > 0 ? size_t(size) : 16384);
    passwd* result = nullptr;
    // ERANGE means the buffer was too small, so it doubles and retries; any other failure leaves
    // result null.
    while (::getpwuid_r(::getuid(), &storage, buffer.data(), buffer.size(), &result) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    return result;
}

QString absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    // An unset or relative value such as "home/ana" yields an empty string, which every caller
    // treats as unset.
    if (!value || value[0] != '/') {
        return QString();
    }
    return QDir::cleanPath(QFile::decodeName(value));
}

QString xdgOr(const char* name, const char* fallbackBelowHome)
{
    const QString value = absoluteEnv(name);
    // With XDG_CONFIG_HOME unset and home /home/ana this gives /home/ana/.config.
    return value.isEmpty() ? homeDir() + QLatin1Char('/') + QLatin1String(fallbackBelowHome) : value;
}

// A folder we may keep sockets and locks in: a real folder (not a link),
// owned by us, with no access for group or others.
bool isPrivateFolder(const QString& path)
{
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link fails the S_ISDIR test below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return false;
    }
    // 077 selects the group and other bits: mode 0700 passes, 0755 leaves 055 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString userName()
{
    passwd storage{};
    std::vector<char> buffer;
    // Order of fallbacks: password entry, then USER, then a fixed name; empty names are skipped.
    if (const passwd* entry = ownEntry(storage, buffer); entry && entry->pw_name && *entry->pw_name) {
        return QFile::decodeName(entry->pw_name);
    }
    if (const char* user = std::getenv("USER"); user && *user) {
        return QFile::decodeName(user);
    }
    return QStringLiteral("user");
}

QString homeDir()
{
    const QString home = absoluteEnv("HOME");
    if (!home.isEmpty()) {
        return home;
    }
    passwd storage{};
    std::vector<char> buffer;
    if (const passwd* entry = ownEntry(storage, buffer); entry && entry->pw_dir && *entry->pw_dir) {
        return QDir::cleanPath(QFile::decodeName(entry->pw_dir));
    }
    // Reached only when HOME is unusable and the password entry has no home folder.
    return QDir::rootPath();
}

QString dataHome()
{
    return xdgOr("XDG_DATA_HOME", ".local/share");
}

QString configHome()
{
    return xdgOr("XDG_CONFIG_HOME", ".config");
}

QString cacheHome()
{
    return xdgOr("XDG_CACHE_HOME", ".cache");
}

QString runtimeDir()
{
    const QString xdg = absoluteEnv("XDG_RUNTIME_DIR");
    // A set value that fails the privacy check is skipped rather than used.
    if (!xdg.isEmpty() && isPrivateFolder(xdg)) {
        return xdg;
    }
    const QString own = cacheHome() + QStringLiteral("/torvane-runtime");
    // Empty when the fallback folder cannot be made private.
    return ensurePrivateDir(own) ? own : QString();
}

QString runtimeDirFallbackReason()
{
    const QString xdg = absoluteEnv("XDG_RUNTIME_DIR");
    if (xdg.isEmpty()) {
        return QStringLiteral("XDG_RUNTIME_DIR is not set");
    }
    // An empty reason means runtimeDir returns XDG_RUNTIME_DIR; both use the same two checks.
    return isPrivateFolder(xdg) ? QString() : QStringLiteral("XDG_RUNTIME_DIR is not a private folder");
}

bool makePrivateDir(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // Walk down from the first missing level so every folder we create is
    // 0700 from its birth; existing parents keep their modes.
    QStringList missing;
    QString level = clean;
    // Collects missing levels parent first: with /a present, /a/b/c gives [/a/b, /a/b/c].
    while (!QFileInfo::exists(level)) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        // The parent of the root path is itself, which ends the walk.
        if (parent == level) {
            break;
        }
        level = parent;
    }
    for (const QString& dir : missing) {
        // EEXIST is tolerated in case the folder appears between the check and mkdir; the umask
        // can only narrow 0700.
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // Fails when the path exists as a file rather than a folder.
    return QFileInfo(clean).isDir();
}

bool ensurePrivateDir(const QString& path)
{
    if (!makePrivateDir(path)) {
        return false;
    }
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    struct stat st
    {
    };
    // Links and folders owned by another user are refused, not changed.
    if (::lstat(encoded.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return false;
    }
    // An own folder with group or other bits set is tightened to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(encoded.constData(), 0700) != 0) {
        return false;
    }
    return isPrivateFolder(QFile::decodeName(encoded));
}

} // namespace plat
