/*
 * Offers path, file and folder operations over the plat layer, plus a few process and arithmetic
 * helpers. Wide overloads that reach the plat layer turn their path into UTF-8 with native and
 * make the same plat call as the narrow form, so a path that cannot be converted arrives there
 * empty. The name, extension and parent helpers are plain string work over '/', shared by both
 * forms through templates. getParentPath resolves through getFullPath first. commandLineToArgv
 * returns one malloc block that freeArgv releases, and isMutexExist keeps each mutex it takes in a
 * list for the whole process.
 */
#include "FileUtil.h"

#include "CodePage.h"
#include "FileSystem.h"
#include "NamedMutex.h"
#include "SystemInfo.h"

#include <QString>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Wide paths leave the process as UTF-8; a text that is not valid Unicode
// names no file, so it becomes the empty path, which every operation refuses.
std::string native(const std::wstring& path)
{
    try {
        return wideToUtf8(path);
    } catch (const std::exception&) {
        return std::string();
    }
}

// Invalid UTF-8 coming back from the plat layer becomes the empty wide text.
std::wstring wide(const std::string& path)
{
    try {
        return utf8ToWide(path);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

template <typename S> S fileNameOf(const S& path)
{
    using C = typename S::value_type;
    if (path.empty()) {
        return S();
    }
    // Searching from the second-to-last character skips one trailing '/'. For "/a/sub/" (size 7)
    // the search starts at index 5, finds the slash at 2 and yields "sub/", which is trimmed
    // below.
    const size_t from = path.size() >= 2 ? path.size() - 2 : 0;
    const size_t slash = path.rfind(C('/'), from);
    // A name with no '/' at all, such as "a", gives an empty text.
    if (slash == S::npos) {
        return S();
    }
    S name = path.substr(slash + 1);
    if (!name.empty() && name.back() == C('/')) {
        name.pop_back();
    }
    return name;
}

template <typename S> S extensionOf(const S& path)
{
    using C = typename S::value_type;
    const S name = fileNameOf(path);
    // Only the last dot counts: "/a/b.tar.gz" gives ".gz", and "/a/.rc" gives ".rc".
    const size_t dot = name.rfind(C('.'));
    return dot == S::npos ? S() : name.substr(dot);
}

template <typename S> S parentOf(const S& full)
{
    using C = typename S::value_type;
    if (full.empty()) {
        return S();
    }
    // The same trailing-slash skip as fileNameOf: "/a/b/" searches from index 3, finds the slash
    // at 2 and gives "/a/".
    const size_t from = full.size() >= 2 ? full.size() - 2 : 0;
    const size_t slash = full.rfind(C('/'), from);
    // The size check makes "/" give an empty text.
    if (slash == S::npos || full.size() < 2) {
        return S();
    }
    return full.substr(0, slash + 1);
}

bool makeDirectories(std::string path)
{
    // "a/b/" names the folder a/b; without this the last step would find the
    // folder it just made and report failure.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // Reached only for an empty input; the loop above keeps a lone "/".
    if (path.empty()) {
        return false;
    }
    // These always exist relative to the current folder.
    if (path == "." || path == "..") {
        return true;
    }
    // Any existing entry counts as success, whatever its type.
    if (plat::pathExists(path)) {
        return true;
    }
    const size_t slash = path.find_last_of('/');
    // slash > 0 keeps "/x" from recursing into an empty name. The parent's result is not checked;
    // the final makeDir decides the answer.
    if (slash != std::string::npos && slash > 0) {
        makeDirectories(path.substr(0, slash));
    }
    return plat::makeDir(path);
}

} // namespace

std::string getFullPath(const std::string& path)
{
    return plat::fullPath(path);
}

std::wstring getFullPath(const std::wstring& path)
{
    // Converts the path to UTF-8 and back, so an invalid text gives an empty result at either
    // step.
    return wide(plat::fullPath(native(path)));
}

bool copyFile(const std::string& source, const std::string& target, bool overwrite)
{
    return plat::copyFile(source, target, overwrite);
}

bool copyFile(const std::wstring& source, const std::wstring& target, bool overwrite)
{
    return plat::copyFile(native(source), native(target), overwrite);
}

bool isFileExist(const std::string& path)
{
    return plat::pathExists(path);
}

bool isFileExist(const std::wstring& path)
{
    return plat::pathExists(native(path));
}

std::string getFileName(const std::string& path)
{
    return fileNameOf(path);
}

std::wstring getFileName(const std::wstring& path)
{
    return fileNameOf(path);
}

bool hideFile(const std::string&)
{
    return false;
}

bool hideFile(const std::wstring&)
{
    return false;
}

bool createDirectory(const std::string& path)
{
    return makeDirectories(path);
}

bool createDirectory(const std::wstring& path)
{
    const std::string converted = native(path);
    // A path that failed conversion is refused here, before any work.
    return !converted.empty() && makeDirectories(converted);
}

bool readFile(const std::string& path, std::string& out)
{
    return plat::readWholeFile(path, out);
}

bool readFile(const std::wstring& path, std::string& out)
{
    return plat::readWholeFile(native(path), out);
}

bool deleteFile(const std::string& path)
{
    return plat::removeFile(path);
}

bool deleteFile(const std::wstring& path)
{
    return plat::removeFile(native(path));
}

bool moveFile(const std::string& source, const std::string& target)
{
    return plat::moveNoReplace(source, target);
}

bool moveFile(const std::wstring& source, const std::wstring& target)
{
    return plat::moveNoReplace(native(source), native(target));
}

bool deleteDirectory(const std::string& path)
{
    return plat::removeTree(path);
}

bool deleteDirectory(const std::wstring& path)
{
    return plat::removeTree(native(path));
}

std::string getParentPath(const std::string& path)
{
    // Resolving first means a relative name such as "b" gives the folder that really contains it.
    return parentOf(getFullPath(path));
}

std::wstring getParentPath(const std::wstring& path)
{
    return parentOf(getFullPath(path));
}

bool changeDirectory(const std::string& path)
{
    return plat::changeDir(path);
}

bool changeDirectory(const std::wstring& path)
{
    return plat::changeDir(native(path));
}

std::string getFileExtension(const std::string& path)
{
    return extensionOf(path);
}

std::wstring getFileExtension(const std::wstring& path)
{
    return extensionOf(path);
}

bool hasFileExtension(const std::string& path)
{
    // Any dot in the name counts, including a leading one.
    return getFileName(path).find('.') != std::string::npos;
}

bool hasFileExtension(const std::wstring& path)
{
    return getFileName(path).find(L'.') != std::wstring::npos;
}

bool createEmptyFile(const std::string& path)
{
    return plat::createEmptyFile(path);
}

bool createEmptyFile(const std::wstring& path)
{
    return plat::createEmptyFile(native(path));
}

bool writeFile(const std::string& path, const std::string& data)
{
    return plat::writeFileAtomic(path, data.data(), data.size());
}

bool writeFile(const std::string& path, const void* data, int length)
{
    // A negative length is refused before the size_t cast would turn -1 into a huge size.
    return length >= 0 && plat::writeFileAtomic(path, data, size_t(length));
}

bool writeFile(const std::wstring& path, const std::string& data)
{
    return plat::writeFileAtomic(native(path), data.data(), data.size());
}

bool writeFile(const std::wstring& path, const void* data, int length)
{
    return length >= 0 && plat::writeFileAtomic(native(path), data, size_t(length));
}

char** commandLineToArgv(const char* commandLine, int* count)
{
    const char* line = commandLine ? commandLine : "";
    const size_t length = std::strlen(line);
    // Each argument needs at least one character and a separator, so n characters hold at most (n
    // + 1) / 2 arguments, and one more slot holds the closing null. For "a b" (length 3) that is 3
    // slots: two arguments and the null.
    const size_t slots = (length + 2) / 2 + 1;
    const size_t tableBytes = slots * sizeof(char*);
    // The pointer table comes first, then the text area. Each input character writes at most one
    // byte (a quote writes none), and one final terminator follows, so length + 2 bytes always
    // fit.
    void* block = std::malloc(tableBytes + length + 2);
    if (!block) {
        if (count) {
            *count = 0;
        }
        return nullptr;
    }
    char** argv = static_cast<char**>(block);
    char* text = static_cast<char*>(block) + tableBytes;
    std::memset(text, 0, length + 2);
    argv[0] = text;

    int argc = 0;
    char* out = text;
    bool inQuotes = false;
    bool inText = false;
    bool afterSeparator = true;
    for (size_t i = 0; i < length; ++i) {
        const char c = line[i];
        if (inQuotes) {
            // Inside quotes every character, blanks included, is copied. The closing quote is
            // dropped and the argument goes on, so a"b c"d gives "ab cd".
            if (c == '"') {
                inQuotes = false;
            } else {
                *out++ = c;
            }
            continue;
        }
        if (c == '"') {
            inQuotes = true;
            inText = true;
            // A quote opens a new argument only after a separator, so a lone pair of quotes yields
            // an empty argument.
            if (afterSeparator) {
                argv[argc++] = out;
            }
            afterSeparator = false;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // inText is also set by a quote, so an empty quoted argument gets its terminator too.
            if (inText) {
                *out++ = '\0';
            }
            inText = false;
            afterSeparator = true;
        } else {
            inText = true;
            if (afterSeparator) {
                argv[argc++] = out;
            }
            *out++ = c;
            afterSeparator = false;
        }
    }
    *out = '\0';
    // Overwrites the argv[0] set above when the line held no argument.
    argv[argc] = nullptr;
    if (count) {
        *count = argc;
    }
    return argv;
}

void freeArgv(char** argv)
{
    // One free releases the table and all the texts together.
    std::free(argv);
}

bool is64BitSystem()
{
    return plat::is64BitSystem();
}

bool isMutexExist(const std::wstring& name)
{
    // Mutexes taken here are held until the process ends, as their owners
    // rely on; the list only keeps their locks open.
    static std::mutex guard;
    static std::vector<std::unique_ptr<plat::NamedMutex>> held;

    // A fresh mutex for each call; the guard protects only the shared list.
    auto mutex = std::make_unique<plat::NamedMutex>(QString::fromStdWString(name));
    if (!mutex->tryLock()) {
        // When the lock fails, the answer is what wasBusy reports, and the mutex is released with
        // the unique_ptr.
        return mutex->wasBusy();
    }
    std::lock_guard<std::mutex> lock(guard);
    // Kept locked in the list until the process ends.
    held.push_back(std::move(mutex));
    return false;
}

int sumBytes(unsigned int value)
{
    // For example, 0x01020304 gives 1 + 2 + 3 + 4 = 10.
    return int((value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF) + ((value >> 24) & 0xFF));
}

bool isFloatEqual(float a, float b, float epsilon)
{
    const float difference = b - a;
    // The comparison is strict, so an epsilon of zero never matches.
    return (difference < 0 ? -difference : difference) < epsilon;
}
