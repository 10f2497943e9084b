#include "FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace plat {

namespace {

bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

int closeChecked(int fd)
{
    // After close fails with EINTR the descriptor is gone on Linux; retrying
    // could close someone else's.
    return ::close(fd);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A hidden, unique file beside the target, opened for writing. With a mode
// the file gets exactly that mode; without one it is created 0666 and the
// kernel applies the umask. (Reading the umask means setting it, which
// would briefly open every file that other threads create meanwhile.)
int openTemporaryBeside(const std::string& target, std::string& tempPath, const mode_t* exactMode)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, 'x');
        for (char& c : suffix) {
            c = kLetters[random() % (sizeof kLetters - 1)];
        }
        tempPath = folder + "." + name + "." + suffix;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              exactMode ? 0600 : 0666);
        if (fd >= 0) {
            if (exactMode) {
                ::fchmod(fd, *exactMode);
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool renameNoReplace(const std::string& source, const std::string& target)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                  1U /*RENAME_NOREPLACE*/) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    // File systems without renameat2 flags: a hard link fails on an existing
    // target, so nothing is replaced; folders cannot be linked and fail here.
    if (::link(source.c_str(), target.c_str()) != 0) {
        return false;
    }
    if (::unlink(source.c_str()) != 0) {
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

// Every folder of a tree walk is opened relative to the descriptor of its
// parent and never through a link, so a folder swapped for a link while the
// walk runs is met as the link (and removed as one), not followed.
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Drops "." and empty components; ".." stays, since only the kernel knows
// what it leads to.
std::string withoutDotComponents(const std::string& path)
{
    std::string result;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            if (!result.empty() && result != "/") {
                result += '/';
            }
            result += piece;
        } else if (start == 0 && piece.empty() && !path.empty()) {
            result = "/";
        }
        start = end + 1;
    }
    return result;
}

// Empties the folder open as `fd` and closes `fd`. False when it cannot be
// listed; entries that cannot be removed are left.
bool removeContents(int fd)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Names first: removing entries while readdir() runs may skip some.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    const int folder = ::dirfd(dir);
    for (const std::string& name : names) {
        const int child = ::openat(folder, name.c_str(), kWalkFlags);
        if (child >= 0) {
            removeContents(child);
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            // Not a folder (a file, or a link to anything): the name goes,
            // whatever it points at stays.
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    ::closedir(dir);
    return true;
}

// Writes `data` to a new file beside `target` (with `mode` when given), then
// renames it over `target`; on failure `target` is untouched and the
// temporary is gone.
bool writeTemporaryAndRename(const std::string& target, const void* data, size_t length, const mode_t* mode)
{
    std::string temp;
    const int fd = openTemporaryBeside(target, temp, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, static_cast<const char*>(data), length);
    ok = ok && ::fsync(fd) == 0;
    ok = closeChecked(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here changes nothing visible.
    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace

std::string fullPath(const std::string& path)
{
    if (path.empty()) {
        return std::string();
    }
    std::string absolute;
    if (path[0] == '/') {
        absolute = path;
    } else {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            return std::string();
        }
        absolute = std::string(cwd) + "/" + path;
    }
    // Lexical clean-up: drop "." and empty pieces, let ".." take one back.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) {
            end = absolute.size();
        }
        const std::string piece = absolute.substr(start, end - start);
        if (piece == "..") {
            if (!pieces.empty()) {
                pieces.pop_back();
            }
        } else if (!piece.empty() && piece != ".") {
            pieces.push_back(piece);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& piece : pieces) {
        result += "/" + piece;
    }
    if (result.empty()) {
        result = "/";
    } else if (absolute.back() == '/') {
        result += "/";
    }
    return result;
}

bool pathExists(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

bool copyFile(const std::string& source, const std::string& target, bool overwrite)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    if (!overwrite && pathExists(target)) {
        ::close(in);
        return false;
    }
    std::string temp;
    const mode_t mode = st.st_mode & 07777;
    const int out = openTemporaryBeside(target, temp, &mode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!writeAll(out, buffer.data(), size_t(got))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    ok = ok && ::fsync(out) == 0;
    ok = closeChecked(out) == 0 && ok;
    if (ok) {
        ok = overwrite ? ::rename(temp.c_str(), target.c_str()) == 0 : renameNoReplace(temp, target);
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

bool moveNoReplace(const std::string& source, const std::string& target)
{
    if (source.empty() || target.empty()) {
        return false;
    }
    return renameNoReplace(source, target);
}

bool removeFile(const std::string& path)
{
    struct stat st
    {
    };
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool makeDir(const std::string& path)
{
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

bool removeTree(const std::string& given)
{
    // "link/." and "link/" would make the kernel resolve the link before
    // O_NOFOLLOW is looked at: only a name as the last component is safe.
    const std::string path = withoutDotComponents(given);
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    const std::string parentPath =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        return false;
    }
    const int fd = ::openat(parent, name.c_str(), kWalkFlags);
    if (fd < 0) {
        const int error = errno;
        struct stat st
        {
        };
        bool removed = false;
        if ((error == ELOOP || error == ENOTDIR) &&
            ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            // A link given as the tree goes as a link; its target stays.
            ::unlinkat(parent, name.c_str(), 0);
            removed = true;
        }
        ::close(parent);
        return removed;
    }
    if (!removeContents(fd)) {
        ::close(parent);
        return false;
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    ::close(parent);
    return true;
}

bool changeDir(const std::string& path)
{
    return !path.empty() && ::chdir(path.c_str()) == 0;
}

bool readWholeFile(const std::string& path, std::string& out)
{
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a
    // writer, and reading it for its end; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string data;
    // The size is a hint only: files under /proc report 0, and a file may
    // change while it is read. What counts is what read() delivers.
    data.resize(st.st_size > 0 ? size_t(st.st_size) : 4096);
    size_t used = 0;
    bool ok = true;
    for (;;) {
        if (used == data.size()) {
            data.resize(data.size() * 2);
        }
        const ssize_t got = ::read(fd, data.data() + used, data.size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        used += size_t(got);
    }
    ::close(fd);
    if (!ok) {
        return false;
    }
    data.resize(used);
    out.swap(data);
    return true;
}

bool writeFileAtomic(const std::string& path, const void* data, size_t length)
{
    if (path.empty() || (length > 0 && !data)) {
        return false;
    }
    std::string target = path;
    struct stat st
    {
    };
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            return false;
        }
        // A device or a pipe is written in place: a rename would replace the
        // node itself with a plain file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        bool ok = writeAll(fd, static_cast<const char*>(data), length);
        ok = (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) && ok;
        return closeChecked(fd) == 0 && ok;
    }
    // Write through a link to where it points, so the link stays a link.
    char resolved[PATH_MAX];
    struct stat lst
    {
    };
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (!exists || !::realpath(path.c_str(), resolved)) {
            return false;
        }
        target = resolved;
    }
    const mode_t mode = st.st_mode & 07777;
    return writeTemporaryAndRename(target, data, length, exists ? &mode : nullptr);
}

bool replaceFileNoFollow(const std::string& path, const void* data, size_t length)
{
    if (path.empty() || (length > 0 && !data)) {
        return false;
    }
    struct stat st
    {
    };
    const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!regular && S_ISDIR(st.st_mode)) {
        return false;
    }
    const mode_t mode = (st.st_mode & 07777) | S_IRUSR | S_IWUSR;
    // rename() replaces the name itself, a link included.
    return writeTemporaryAndRename(path, data, length, regular ? &mode : nullptr);
}

bool createEmptyFile(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    return ::close(fd) == 0;
}

bool truncateOpenFile(std::FILE* file)
{
    return std::fflush(file) == 0 && ::ftruncate(::fileno(file), 0) == 0;
}

} // namespace plat
