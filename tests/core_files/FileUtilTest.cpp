// Path, file and folder helpers.

#include "FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string str(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

std::string slurp(const std::string& path)
{
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return file.readAll().toStdString();
}

void put(const std::string& path, const std::string& text)
{
    QFile file(QFile::decodeName(path.c_str()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QFile::decodeName(dir.c_str()))
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        names.push_back(str(name));
    }
    return names;
}

} // namespace

TEST(FileUtil, PathHelpersTable)
{
    const struct
    {
        const char* path;
        const char* name;
        const char* extension;
        bool hasExtension;
    } cases[] = {
        {"/dir/sub/", "sub", "", false},
        {"/file.txt", "file.txt", ".txt", true},
        {"file.txt", "", "", false},
        {"/a/archive.tar.gz", "archive.tar.gz", ".gz", true},
        {"/home/u/.profile", ".profile", ".profile", true},
        {"/a/name.", "name.", ".", true},
        {"/", "", "", false},
        {"", "", "", false},
        {"a\\b\\c.txt", "", "", false},
        {"/x\\y.txt", "x\\y.txt", ".txt", true},
        {"/目录/文件.ini", "文件.ini", ".ini", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getFileName(std::string(c.path)), c.name) << c.path;
        EXPECT_EQ(getFileExtension(std::string(c.path)), c.extension) << c.path;
        EXPECT_EQ(hasFileExtension(std::string(c.path)), c.hasExtension) << c.path;
        const std::wstring wide = QString::fromUtf8(c.path).toStdWString();
        EXPECT_EQ(getFileName(wide), QString::fromUtf8(c.name).toStdWString()) << c.path;
        EXPECT_EQ(getFileExtension(wide), QString::fromUtf8(c.extension).toStdWString()) << c.path;
    }
}

TEST(FileUtil, ParentAndFullPath)
{
    const struct
    {
        const char* path;
        const char* full;
        const char* parent;
    } cases[] = {
        {"/a/b/", "/a/b/", "/a/"},      {"/a/b", "/a/b", "/a/"},
        {"/a/./b/../c", "/a/c", "/a/"}, {"/", "/", ""},
        {"//a//b", "/a/b", "/a/"},      {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getFullPath(std::string(c.path)), c.full) << c.path;
        EXPECT_EQ(getParentPath(std::string(c.path)), c.parent) << c.path;
        EXPECT_EQ(getParentPath(QString::fromUtf8(c.path).toStdWString()), QString(c.parent).toStdWString())
            << c.path;
    }
    const std::string cwd = str(QDir::currentPath());
    EXPECT_EQ(getFullPath(std::string("rel/x")), cwd + "/rel/x");
    EXPECT_EQ(getParentPath(std::string("rel")), cwd + "/");
}

TEST(FileUtil, CreateDirectoryThreeLevels)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    EXPECT_TRUE(createDirectory(std::string(".")));
    EXPECT_TRUE(createDirectory(std::string("..")));
    EXPECT_TRUE(createDirectory(root + "/x/y/z"));
    EXPECT_TRUE(QFileInfo(QFile::decodeName((root + "/x/y/z").c_str())).isDir());
    EXPECT_TRUE(createDirectory(root + "/x/y/z")) << "an existing folder is success";
    // Fault: a trailing separator made the last step fail on the folder that
    // the step before had just made.
    EXPECT_TRUE(createDirectory(root + "/p/q/"));
    EXPECT_TRUE(isFileExist(root + "/p/q"));
    EXPECT_TRUE(createDirectory(QString::fromUtf8((root + "/宽/二/三").c_str()).toStdWString()));
    EXPECT_TRUE(isFileExist(QString::fromUtf8((root + "/宽/二/三").c_str()).toStdWString()));
    put(root + "/file", "x");
    EXPECT_FALSE(createDirectory(root + "/file/sub")) << "a file cannot hold a folder";
}

// Fault: a folder link inside the tree was walked, deleting files outside it.
TEST(FileUtil, DeleteDirectoryKeepsLinkedFolders)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    ASSERT_TRUE(createDirectory(root + "/outside"));
    put(root + "/outside/keep.txt", "precious");
    ASSERT_TRUE(createDirectory(root + "/tree/sub/deeper"));
    put(root + "/tree/a.txt", "a");
    put(root + "/tree/.hidden", "h");
    put(root + "/tree/sub/deeper/b.txt", "b");
    ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/outside/keep.txt").c_str(), (root + "/tree/filelink").c_str()), 0);

    EXPECT_TRUE(deleteDirectory(root + "/tree"));
    EXPECT_FALSE(isFileExist(root + "/tree"));
    EXPECT_EQ(slurp(root + "/outside/keep.txt"), "precious");

    // The tree given as a link: the link goes, its target stays.
    ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/link2").c_str()), 0);
    EXPECT_TRUE(deleteDirectory(root + "/link2/"));
    EXPECT_EQ(slurp(root + "/outside/keep.txt"), "precious");

    EXPECT_FALSE(deleteDirectory(root + "/missing"));
    EXPECT_FALSE(deleteDirectory(std::string()));
}

// Fault: a link given with "." behind it ("link/.") was opened as the folder
// it points at, because O_NOFOLLOW only looks at the last component, and the
// walk emptied the link's target.
TEST(FileUtil, DeleteDirectoryNeverEntersALinkSpelledWithDots)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    ASSERT_TRUE(createDirectory(root + "/outside/sub"));
    put(root + "/outside/sub/keep.txt", "precious");
    for (const char* given : {"link/.", "link/./", "link//.", "./link/.", "link/./."}) {
        SCOPED_TRACE(given);
        ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/link").c_str()), 0);
        const std::string path = root + "/" + given;
        EXPECT_TRUE(deleteDirectory(path));
        EXPECT_EQ(slurp(root + "/outside/sub/keep.txt"), "precious");
        struct stat st
        {
        };
        EXPECT_NE(::lstat((root + "/link").c_str(), &st), 0) << "the link itself goes";
        ::unlink((root + "/link").c_str());
    }
    // "." components inside a real tree lead to the same tree.
    ASSERT_TRUE(createDirectory(root + "/tree/sub"));
    put(root + "/tree/sub/a.txt", "a");
    EXPECT_TRUE(deleteDirectory(root + "/./tree/./"));
    EXPECT_FALSE(isFileExist(root + "/tree"));
    EXPECT_TRUE(isFileExist(root + "/outside/sub/keep.txt"));
}

// Fault: the walk went by path string, so a folder swapped for a link to
// outside after it was listed was entered through the link and the outside
// tree deleted. A second thread keeps swapping the folders for links and
// back while the tree is removed; every outside file must survive. The files beside each
// inner folder keep the walk busy between listing a folder and entering it.
TEST(FileUtil, DeleteDirectoryKeepsOutsideWhenFoldersTurnIntoLinks)
{
    constexpr int kFolders = 100;
    constexpr int kFilesBeside = 30;
    constexpr int kKept = 10;
    for (int round = 0; round < 5; ++round) {
        QTemporaryDir base;
        const std::string root = str(base.path());
        ASSERT_TRUE(createDirectory(root + "/outside/inner"));
        for (int i = 0; i < kKept; ++i) {
            put(root + "/outside/inner/keep" + std::to_string(i), "precious");
        }
        for (int i = 0; i < kFolders; ++i) {
            const std::string folder = root + "/tree/d" + std::to_string(i);
            ASSERT_TRUE(createDirectory(folder + "/inner"));
            put(folder + "/inner/f", "x");
            for (int f = 0; f < kFilesBeside; ++f) {
                put(folder + "/f" + std::to_string(f), "x");
            }
        }
        std::atomic<bool> done{false};
        // Each folder turns into a link to outside and back, again and again.
        std::thread swapper([&] {
            while (!done) {
                for (int i = 0; i < kFolders && !done; ++i) {
                    const std::string folder = root + "/tree/d" + std::to_string(i);
                    const std::string aside = root + "/tree/aside" + std::to_string(i);
                    struct stat st
                    {
                    };
                    if (::lstat(folder.c_str(), &st) != 0) {
                        continue;
                    }
                    if (S_ISLNK(st.st_mode)) {
                        ::unlink(folder.c_str());
                        ::rename(aside.c_str(), folder.c_str());
                    } else if (::rename(folder.c_str(), aside.c_str()) == 0) {
                        ::symlink((root + "/outside").c_str(), folder.c_str());
                    }
                }
            }
        });
        deleteDirectory(root + "/tree");
        done = true;
        swapper.join();
        deleteDirectory(root + "/tree");
        EXPECT_FALSE(isFileExist(root + "/tree"));
        int kept = 0;
        for (int i = 0; i < kKept; ++i) {
            kept += slurp(root + "/outside/inner/keep" + std::to_string(i)) == "precious" ? 1 : 0;
        }
        ASSERT_EQ(kept, kKept) << "round " << round;
    }
}

// Fault: a move that replaces an existing file loses that file.
TEST(FileUtil, MoveFileNeverReplaces)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    put(root + "/a", "A");
    put(root + "/b", "B");
    EXPECT_FALSE(moveFile(root + "/a", root + "/b"));
    EXPECT_EQ(slurp(root + "/a"), "A");
    EXPECT_EQ(slurp(root + "/b"), "B");
    EXPECT_TRUE(moveFile(root + "/a", root + "/c"));
    EXPECT_EQ(slurp(root + "/c"), "A");
    EXPECT_FALSE(isFileExist(root + "/a"));
    EXPECT_FALSE(moveFile(std::wstring(L"/nonexistent/x"), std::wstring(L"/nonexistent/y")));
}

TEST(FileUtil, CopyFileHonoursOverwrite)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    put(root + "/src", std::string("new\0bytes", 9));
    put(root + "/dst", "old");
    ::chmod((root + "/src").c_str(), 0640);
    EXPECT_FALSE(copyFile(root + "/src", root + "/dst", false));
    EXPECT_EQ(slurp(root + "/dst"), "old");
    EXPECT_TRUE(copyFile(root + "/src", root + "/dst", true));
    EXPECT_EQ(slurp(root + "/dst"), std::string("new\0bytes", 9));
    EXPECT_TRUE(copyFile(QString::fromUtf8((root + "/src").c_str()).toStdWString(),
                         QString::fromUtf8((root + "/新").c_str()).toStdWString(), false));
    struct stat st
    {
    };
    ASSERT_EQ(::stat((root + "/新").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(copyFile(root + "/missing", root + "/x", true));
    EXPECT_FALSE(copyFile(root, root + "/x", true)) << "a folder is not copied as a file";
    EXPECT_EQ(filesIn(root), (std::vector<std::string>{"dst", "src", "新"})) << "no temporary file is left";
}

// Fault: a failed or short write truncated the old content.
TEST(FileUtil, WriteFileFailuresKeepOldContent)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    EXPECT_FALSE(writeFile(std::string("/dev/full"), std::string("data")));
    EXPECT_FALSE(writeFile(root + "/missing/folder/file", std::string("data")));
    EXPECT_FALSE(isFileExist(root + "/missing"));

    put(root + "/keep", "old content");
    ASSERT_EQ(::mkdir((root + "/keep.dir").c_str(), 0700), 0);
    EXPECT_FALSE(writeFile(root + "/keep.dir", std::string("x"))) << "a folder is no file";
    EXPECT_EQ(slurp(root + "/keep"), "old content");

    // A file that cannot be replaced keeps its bytes: the folder refuses new
    // entries (root may write anyway, so only the content is asserted).
    ::chmod(root.c_str(), 0500);
    const bool wrote = writeFile(root + "/keep", std::string("new"));
    ::chmod(root.c_str(), 0700);
    EXPECT_EQ(slurp(root + "/keep"), wrote ? "new" : "old content");

    EXPECT_TRUE(writeFile(root + "/keep", std::string("replaced")));
    EXPECT_EQ(slurp(root + "/keep"), "replaced");
    EXPECT_TRUE(writeFile(QString::fromUtf8((root + "/宽").c_str()).toStdWString(), "w", 1));
    EXPECT_EQ(slurp(root + "/宽"), "w");
    EXPECT_FALSE(writeFile(root + "/neg", "x", -1));
    EXPECT_TRUE(writeFile(root + "/empty", nullptr, 0));
    EXPECT_EQ(slurp(root + "/empty"), "");
    EXPECT_EQ(filesIn(root), (std::vector<std::string>{"empty", "keep", "keep.dir", "宽"}))
        << "no temporary file is left";
}

TEST(FileUtil, WriteFileKeepsModeAndLinks)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    put(root + "/secret", "s");
    ::chmod((root + "/secret").c_str(), 0600);
    ASSERT_TRUE(writeFile(root + "/secret", std::string("t")));
    struct stat st
    {
    };
    ASSERT_EQ(::stat((root + "/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(::symlink((root + "/secret").c_str(), (root + "/link").c_str()), 0);
    ASSERT_TRUE(writeFile(root + "/link", std::string("via link")));
    EXPECT_EQ(slurp(root + "/secret"), "via link");
    ASSERT_EQ(::lstat((root + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Fault: a new file's mode was worked out by setting the process umask to 0
// and back, which left a window in which files made by other threads (log
// files, settings) were created world-writable. The kernel applies the umask
// now, and the umask itself is never changed.
TEST(FileUtil, NewFileFollowsTheUmaskWithoutChangingIt)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    const struct
    {
        mode_t umask;
        mode_t expected;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    const mode_t previous = ::umask(022);
    for (const auto& c : cases) {
        ::umask(c.umask);
        const std::string path = root + "/new" + std::to_string(c.expected);
        ASSERT_TRUE(writeFile(path, std::string("x")));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected) << "umask " << c.umask;
        const mode_t now = ::umask(c.umask);
        EXPECT_EQ(now, c.umask) << "the write left the umask as it found it";
    }
    ::umask(previous);
}

// Fault: reading with the size from stat and a string-based copy lost bytes
// after a NUL, or reported more bytes than were read.
TEST(FileUtil, ReadFileKeepsEveryByte)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes.push_back(char(i % 256));
    }
    put(root + "/bin", bytes);
    std::string out = "untouched";
    EXPECT_TRUE(readFile(root + "/bin", out));
    EXPECT_EQ(out, bytes);
    out = "untouched";
    EXPECT_TRUE(readFile(QString::fromUtf8((root + "/bin").c_str()).toStdWString(), out));
    EXPECT_EQ(out.size(), bytes.size());

    out = "untouched";
    EXPECT_FALSE(readFile(root + "/missing", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(readFile(root, out)) << "a folder";
    EXPECT_EQ(out, "untouched");

    // Files whose size stat reports as 0 still read completely.
    EXPECT_TRUE(readFile(std::string("/proc/self/status"), out));
    EXPECT_NE(out.find("Name:"), std::string::npos);
}

// Fault: a FIFO was opened for reading, which waits for a writer, and read
// until its end, which never comes: the caller hung for good. Anything but a
// regular file fails at once.
TEST(FileUtil, ReadFileRefusesWhatIsNotARegularFile)
{
    QTemporaryDir base;
    const std::string fifo = str(base.path()) + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        const char* what;
        std::string path;
    } cases[] = {{"a FIFO", fifo}, {"a character device", "/dev/null"}, {"a folder", str(base.path())}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reading = std::async(std::launch::async, [&c] {
            std::string out = "untouched";
            const bool ok = readFile(c.path, out);
            return ok ? std::string("read") : out;
        });
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // A writer that comes and goes ends the blocked read, so the
            // test reports the hang instead of never ending.
            const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
            ADD_FAILURE() << "readFile blocked";
        }
        EXPECT_EQ(reading.get(), "untouched");
    }
}

TEST(FileUtil, SmallFileOperations)
{
    QTemporaryDir base;
    const std::string root = str(base.path());
    put(root + "/f", "content");
    EXPECT_TRUE(createEmptyFile(root + "/f"));
    EXPECT_EQ(slurp(root + "/f"), "");
    EXPECT_FALSE(createEmptyFile(root + "/no/such/f"));
    EXPECT_TRUE(isFileExist(root + "/f"));
    EXPECT_FALSE(hideFile(root + "/f")) << "nothing to hide with here";
    EXPECT_FALSE(hideFile(std::wstring(L"/x")));
    EXPECT_TRUE(deleteFile(root + "/f"));
    EXPECT_FALSE(deleteFile(root + "/f"));
    EXPECT_FALSE(deleteFile(root)) << "folders are not files";

    const QString before = QDir::currentPath();
    EXPECT_TRUE(changeDirectory(root));
    EXPECT_EQ(str(QDir::currentPath()), root);
    EXPECT_FALSE(changeDirectory(root + "/missing"));
    EXPECT_TRUE(changeDirectory(before.toStdWString()));

    EXPECT_EQ(sumBytes(0u), 0);
    EXPECT_EQ(sumBytes(0x01020304u), 10);
    EXPECT_EQ(sumBytes(0xFFFFFFFFu), 1020);
    EXPECT_FALSE(isFloatEqual(1.0f, 1.0f, 0.0f)) << "the comparison is strict";
    EXPECT_TRUE(isFloatEqual(1.25f, 1.2501f, 0.001f));
    EXPECT_FALSE(isFloatEqual(1.25f, 1.5f, 0.1f));
}

TEST(FileUtil, CommandLineToArgvTable)
{
    const struct
    {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   \t \r\n ", {}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"\"", {""}},
        {"one", {"one"}},
        {"  lead   trail  ", {"lead", "trail"}},
        {"x \"\" y", {"x", "", "y"}},
        {"a\tb\nc\rd", {"a", "b", "c", "d"}},
        {"\"unterminated quote", {"unterminated quote"}},
        {"\"a\"\"b\"", {"ab"}},
        {"路径 \"中 文\"", {"路径", "中 文"}},
        {"\"\" \"\" \"\"", {"", "", ""}},
    };
    for (const auto& c : cases) {
        int count = -1;
        char** argv = commandLineToArgv(c.line, &count);
        ASSERT_NE(argv, nullptr) << c.line;
        ASSERT_EQ(count, int(c.args.size())) << c.line;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(std::string(argv[i]), c.args[size_t(i)]) << c.line << " #" << i;
        }
        EXPECT_EQ(argv[count], nullptr) << c.line;
        // Every argument lies inside the one block, after the pointer table.
        const size_t length = std::strlen(c.line);
        const char* area = reinterpret_cast<const char*>(argv) + ((length + 2) / 2 + 1) * sizeof(char*);
        for (int i = 0; i < count; ++i) {
            EXPECT_GE(argv[i], area);
            EXPECT_LE(argv[i] + std::strlen(argv[i]), area + length + 1);
        }
        freeArgv(argv);
    }
    int count = -1;
    char** argv = commandLineToArgv(nullptr, &count);
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(count, 0);
    freeArgv(argv);
}

TEST(FileUtil, MutexExistence)
{
    EXPECT_FALSE(isMutexExist(L"found2-file-mutex")) << "new: now held by us";
    EXPECT_TRUE(isMutexExist(L"found2-file-mutex")) << "held";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(isMutexExist(L"found2-file-mutex") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another process sees it held";
    EXPECT_FALSE(isMutexExist(L"found2/other")) << "a name with '/' is just a name";
    EXPECT_TRUE(isMutexExist(L"found2/other"));
}

TEST(FileUtil, ArchitectureOverride)
{
    ::setenv("TORVANE_MACHINE_ARCH", "x86", 1);
    EXPECT_FALSE(is64BitSystem());
    ::setenv("TORVANE_MACHINE_ARCH", "x64", 1);
    EXPECT_TRUE(is64BitSystem());
    ::unsetenv("TORVANE_MACHINE_ARCH");
}
