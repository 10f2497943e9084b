// The platform layer: per-user folders, program names and places, the
// architecture test, the device identifier, named mutexes and open files.

#include "DiskId.h"
#include "FileSystem.h"
#include "LocalSocket.h"
#include "MachineRoot.h"
#include "NamedMutex.h"
#include "ProcessList.h"
#include "ProgramInfo.h"
#include "SystemInfo.h"
#include "UserPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvGuard
{
public:
    EnvGuard(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard()
    {
        if (m_had) {
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// Fault: bytes still in the stream's buffer would reach the file after the
// cut, so a download that starts over would keep the old bytes before the new.
TEST(FileSystem, TruncateOpenFileDropsBufferedBytesAndRestartsAppending)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("partial.bin"));
    std::FILE* file = std::fopen(path.constData(), "ab+");
    ASSERT_NE(file, nullptr);
    std::fputs("old bytes", file);
    EXPECT_TRUE(plat::truncateOpenFile(file));
    std::fputs("new", file);
    std::fclose(file);

    QFile written(QString::fromUtf8(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new"));
}

// Fault: per-user folders taken from a relative XDG value would land in the
// working folder.
TEST(UserPaths, XdgFoldersFollowAbsoluteVariablesOnly)
{
    QTemporaryDir dir;
    const QByteArray abs = QFile::encodeName(dir.path());
    struct Case
    {
        const char* variable;
        QString (*getter)();
        const char* fallback;
    } cases[] = {
        {"XDG_DATA_HOME", plat::dataHome, "/.local/share"},
        {"XDG_CONFIG_HOME", plat::configHome, "/.config"},
        {"XDG_CACHE_HOME", plat::cacheHome, "/.cache"},
    };
    for (const Case& c : cases) {
        {
            EnvGuard set(c.variable, abs.constData());
            EXPECT_EQ(c.getter(), dir.path()) << c.variable;
        }
        {
            EnvGuard set(c.variable, "relative/folder");
            EXPECT_EQ(c.getter(), plat::homeDir() + c.fallback) << c.variable;
        }
        {
            EnvGuard unset(c.variable, nullptr);
            EXPECT_EQ(c.getter(), plat::homeDir() + c.fallback) << c.variable;
        }
    }
}

TEST(UserPaths, HomeAndUserName)
{
    EXPECT_EQ(plat::homeDir(), QDir::cleanPath(QFile::decodeName(std::getenv("HOME"))));
    EXPECT_FALSE(plat::userName().isEmpty());
}

// Fault: sockets and locks in a folder that others can enter or that someone
// else planted there.
TEST(UserPaths, RuntimeDirIsPrivate)
{
    QTemporaryDir base;
    const QString good = base.path() + "/good";
    ASSERT_TRUE(QDir().mkdir(good));
    ::chmod(QFile::encodeName(good).constData(), 0700);
    {
        EnvGuard set("XDG_RUNTIME_DIR", QFile::encodeName(good).constData());
        EXPECT_EQ(plat::runtimeDir(), good);
    }

    // A shared XDG_RUNTIME_DIR is not used; our own 0700 folder below the
    // user's cache folder takes its place, and the reason is there to log.
    const QString open = base.path() + "/open";
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const QString cache = base.path() + "/cache";
    const QString fallback = cache + "/torvane-runtime";
    {
        EnvGuard run("XDG_RUNTIME_DIR", QFile::encodeName(open).constData());
        EnvGuard xdgCache("XDG_CACHE_HOME", QFile::encodeName(cache).constData());
        EXPECT_EQ(plat::runtimeDir(), fallback);
        EXPECT_EQ(modeOf(fallback), mode_t(0700));
        EXPECT_EQ(plat::runtimeDirFallbackReason(),
                  QStringLiteral("XDG_RUNTIME_DIR is not a private folder"));
    }
}

// Fault: without XDG_RUNTIME_DIR the folder was "<temp>/torvane-<uid>", a
// name that any other user could create first (planted open, or closed and
// theirs) and so block every single-instance and link socket of ours.
TEST(UserPaths, RuntimeFallbackCannotBeTakenByOthers)
{
    QTemporaryDir base;
    const QString temp = base.path() + "/tmp";
    const QString planted = temp + QStringLiteral("/torvane-%1").arg(::getuid());
    ASSERT_TRUE(QDir().mkpath(planted));
    ::chmod(QFile::encodeName(planted).constData(), 0777);
    const QString cache = base.path() + "/cache";
    EnvGuard run("XDG_RUNTIME_DIR", nullptr);
    EnvGuard tmp("TMPDIR", QFile::encodeName(temp).constData());
    EnvGuard xdgCache("XDG_CACHE_HOME", QFile::encodeName(cache).constData());

    const QString own = plat::runtimeDir();
    EXPECT_EQ(own, cache + "/torvane-runtime");
    EXPECT_EQ(modeOf(own), mode_t(0700));
    EXPECT_EQ(plat::runtimeDirFallbackReason(), QStringLiteral("XDG_RUNTIME_DIR is not set"));
    EXPECT_EQ(plat::localServerPath("torvane_win"), own + "/torvane_win");

    // An own folder that was opened up is narrowed again.
    ::chmod(QFile::encodeName(own).constData(), 0755);
    EXPECT_EQ(plat::runtimeDir(), own);
    EXPECT_EQ(modeOf(own), mode_t(0700));

    // A link in its place is refused rather than followed.
    ASSERT_TRUE(QDir(own).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(planted).constData(), QFile::encodeName(own).constData()), 0);
    EXPECT_TRUE(plat::runtimeDir().isEmpty());
}

TEST(UserPaths, MakePrivateDirCreatesEveryLevel0700)
{
    QTemporaryDir base;
    const QString deep = base.path() + "/a/b/c";
    EXPECT_TRUE(plat::makePrivateDir(deep));
    for (const QString& level : {base.path() + "/a", base.path() + "/a/b", deep}) {
        EXPECT_EQ(modeOf(level), mode_t(0700)) << level.toStdString();
    }
    EXPECT_TRUE(plat::makePrivateDir(deep)) << "an existing folder is fine";
    writeText(base.path() + "/file", "x");
    EXPECT_FALSE(plat::makePrivateDir(base.path() + "/file")) << "a file is no folder";
}

TEST(ProgramInfo, NameMapping)
{
    const struct
    {
        const char* base;
        const char* executable;
        const char* library;
    } cases[] = {
        {"Ambrel", "Ambrel", "libAmbrel.so"},         {"Ambrel.exe", "Ambrel", "libAmbrel.exe.so"},
        {"Osmerin", "Osmerin", "libOsmerin.so"},      {"Osmerin.dll", "Osmerin.dll", "libOsmerin.so"},
        {"Vestra.DLL", "Vestra.DLL", "libVestra.so"}, {"Pellora.EXE", "Pellora", "libPellora.EXE.so"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::executableName(c.base), QString(c.executable)) << c.base;
        EXPECT_EQ(plat::libraryName(c.base), QString(c.library)) << c.base;
    }
}

TEST(ProgramInfo, ProgramFolder)
{
    const QString exe = plat::executablePath();
    EXPECT_TRUE(QFileInfo(exe).isExecutable());
    EXPECT_EQ(QFileInfo(exe).fileName(), QStringLiteral("platform_tests"));
    EXPECT_EQ(plat::executableDir(), QFileInfo(exe).absolutePath());
    // Linked into the program itself, the layer's own binary is the program.
    EXPECT_EQ(plat::moduleDir(), plat::executableDir());
}

TEST(SystemInfo, ArchitectureTable)
{
    const struct
    {
        const char* arch;
        bool is64;
    } cases[] = {
        {"x86_64", true}, {"amd64", true}, {"X86_64", true},   {"ia64", true},   {"x64", true},
        {"i686", false},  {"i386", false}, {"aarch64", false}, {"arm64", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::is64BitArch(c.arch), c.is64) << c.arch;
    }
}

TEST(SystemInfo, OverrideWins)
{
    {
        EnvGuard arch("TORVANE_MACHINE_ARCH", "x86");
        EXPECT_FALSE(plat::is64BitSystem());
    }
    {
        EnvGuard arch("TORVANE_MACHINE_ARCH", "X64");
        EXPECT_TRUE(plat::is64BitSystem());
    }
    {
        EnvGuard arch("TORVANE_MACHINE_ARCH", "sparc");
        EXPECT_EQ(plat::is64BitSystem(), plat::is64BitArch(plat::machineArch()))
            << "an unknown value is ignored";
    }
    {
        EnvGuard arch("TORVANE_MACHINE_ARCH", nullptr);
        EXPECT_EQ(plat::is64BitSystem(), plat::is64BitArch(plat::machineArch()));
    }
}

// Fault: a device code that changes between runs, or a placeholder text taken
// as an identity.
TEST(DiskId, SourcesInOrder)
{
    QTemporaryDir root;
    const QString r = root.path();
    EXPECT_TRUE(plat::diskIdentifier(r).isEmpty()) << "nothing to read";

    QDir().mkpath(r + "/dev/disk/by-id");
    for (const char* name : {"wwn-0x5000c500a1b2c3d4", "ata-SAMSUNG_SSD_860_S3Z9NB0K123456-part1",
                             "ata-SAMSUNG_SSD_860_S3Z9NB0K123456", "nvme-eui.0025388b91b2c3d4"}) {
        writeText(r + "/dev/disk/by-id/" + name, "");
    }
    EXPECT_EQ(plat::diskIdentifier(r), QStringLiteral("ata-SAMSUNG_SSD_860_S3Z9NB0K123456"))
        << "first whole disk in name order";

    writeText(r + "/etc/machine-id", "uninitialized\n");
    EXPECT_EQ(plat::diskIdentifier(r), QStringLiteral("ata-SAMSUNG_SSD_860_S3Z9NB0K123456"))
        << "the first-boot placeholder names no machine";

    writeText(r + "/etc/machine-id", "");
    EXPECT_EQ(plat::diskIdentifier(r), QStringLiteral("ata-SAMSUNG_SSD_860_S3Z9NB0K123456"));

    writeText(r + "/etc/machine-id", "0123456789ABCDEF0123456789abcdef\n");
    EXPECT_EQ(plat::diskIdentifier(r), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(plat::diskIdentifier(r + "/"), plat::diskIdentifier(r))
        << "a trailing separator changes nothing";
}

TEST(NamedMutex, HeldOnceWithinTheProcess)
{
    plat::NamedMutex first(QStringLiteral("found2-mutex-a"));
    plat::NamedMutex second(QStringLiteral("found2-mutex-a"));
    EXPECT_TRUE(first.tryLock());
    EXPECT_TRUE(first.tryLock()) << "taking it again is no conflict";
    EXPECT_FALSE(second.tryLock());
    EXPECT_TRUE(second.wasBusy());
    first.unlock();
    EXPECT_TRUE(second.tryLock()) << "released, it can be taken";
    EXPECT_TRUE(QFileInfo(second.lockPath()).isFile());
    EXPECT_EQ(modeOf(second.lockPath()), mode_t(0600));
}

// Fault: a lock that a second process does not see would let two instances
// serve the same name.
TEST(NamedMutex, SeenFromAChildProcess)
{
    plat::NamedMutex held(QStringLiteral("found2-mutex-child"));
    ASSERT_TRUE(held.tryLock());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::NamedMutex other(QStringLiteral("found2-mutex-child"));
        const bool took = other.tryLock();
        ::_exit(!took && other.wasBusy() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child must find the mutex taken";

    // Once the child has gone and we let go, a child can take it.
    held.unlock();
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        plat::NamedMutex other(QStringLiteral("found2-mutex-child"));
        ::_exit(other.tryLock() ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Fault: sanitising alone made different names share one lock ("a/b" and
// "a_b", any two Chinese names of one length), so holding one looked like
// holding the other; a very long name gave a file name the system refuses.
TEST(NamedMutex, DifferentNamesNeverShareALock)
{
    const QStringList names = {QStringLiteral("a/b"),         QStringLiteral("a_b"),
                               QStringLiteral("a:b"),         QStringLiteral("名字"),
                               QStringLiteral("你好"),        QString(300, QLatin1Char('n')),
                               QString(301, QLatin1Char('n'))};
    QSet<QString> files;
    for (const QString& name : names) {
        const QString file = QFileInfo(plat::NamedMutex::lockPathFor(name)).fileName();
        EXPECT_LE(QFile::encodeName(file).size(), 255) << name.left(20).toStdString();
        files.insert(file);
    }
    EXPECT_EQ(files.size(), names.size());

    plat::NamedMutex chinese(QStringLiteral("名字"));
    plat::NamedMutex other(QStringLiteral("你好"));
    plat::NamedMutex longName(QString(300, QLatin1Char('n')));
    EXPECT_TRUE(chinese.tryLock());
    EXPECT_TRUE(other.tryLock()) << "another name is another lock";
    EXPECT_TRUE(longName.tryLock()) << "a long name still gives a usable lock file";
}

// Fault: a name with separators or ".." would put the lock file outside the
// private folder.
TEST(NamedMutex, NamesStayInTheLockFolder)
{
    const QString folder = plat::runtimeDir();
    ASSERT_FALSE(folder.isEmpty());
    // A name that sanitising changes carries the first 16 hex digits of the
    // SHA-256 of its UTF-8 bytes after the sanitised text.
    const auto digest = [](const char* name) {
        return QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha256).toHex().left(16));
    };
    const struct
    {
        const char* name;
        QString file;
    } cases[] = {
        {"Global\\bus", "Global_bus-" + digest("Global\\bus") + ".lock"},
        {"../../etc/passwd", "_.._.._etc_passwd-" + digest("../../etc/passwd") + ".lock"},
        {"a/b", "a_b-" + digest("a/b") + ".lock"},
        {"..", "_..-" + digest("..") + ".lock"},
        {"", "_-" + digest("") + ".lock"},
        {"plain-name_1.x", "plain-name_1.x.lock"},
        {"名字", "__-" + digest("名字") + ".lock"},
    };
    for (const auto& c : cases) {
        const QString path = plat::NamedMutex::lockPathFor(QString::fromUtf8(c.name));
        EXPECT_EQ(QFileInfo(path).path(), folder) << c.name;
        EXPECT_EQ(QFileInfo(path).fileName(), c.file) << c.name;
    }
    plat::NamedMutex slash(QStringLiteral("x/../../y"));
    ASSERT_TRUE(slash.tryLock());
    EXPECT_EQ(QFileInfo(slash.lockPath()).path(), folder);
}

// Fault: writes under the machine root followed links to files and folders
// outside it. Missing parts are what a write would create, so they count as
// inside; a dangling link or a ".." below a missing folder cannot be judged
// and is refused.
TEST(MachineRoot, WritesStayInsideTheRoot)
{
    QTemporaryDir base;
    const QString root = base.path() + "/machine";
    EnvGuard env("TORVANE_MACHINE_ROOT", QFile::encodeName(root).constData());
    ASSERT_TRUE(QDir().mkpath(root + "/drive/inner"));
    ASSERT_TRUE(QDir().mkpath(base.path() + "/outside"));
    writeText(base.path() + "/outside/file", "x");
    ASSERT_TRUE(QFile::link(base.path() + "/outside", root + "/drive/out"));
    ASSERT_TRUE(QFile::link(base.path() + "/outside/file", root + "/drive/file-out"));
    ASSERT_TRUE(QFile::link(root + "/drive/inner", root + "/drive/in"));
    ASSERT_TRUE(QFile::link(base.path() + "/nowhere", root + "/drive/dangling"));

    const struct
    {
        const char* path; // relative to the machine root
        bool inside;
    } cases[] = {
        {"", true},
        {"/drive/inner/new/file", true},
        {"/drive/./inner/../inner/file", true},
        {"/drive/in/file", true},
        {"/drive/out", false},
        {"/drive/out/new/file", false},
        {"/drive/file-out", false},
        {"/drive/dangling", false},
        {"/drive/missing/../../../outside/file", false},
        {"/../outside/file", false},
        {"/drive/inner/../../../machine-twin/file", false},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(plat::staysInsideMachineRoot(root + c.path, &error), c.inside) << c.path;
        EXPECT_EQ(error.isEmpty(), c.inside) << c.path;
    }
}

// Faults caught: another user's programs counted as the user's own, a
// program found only under its shortened process name, or a list that stops
// at a process without readable files.
TEST(ProcessList, NamesOfTheUsersPrograms)
{
    QTemporaryDir root;
    const QString r = root.path();
    const auto process = [&](const char* pid, const QByteArray& comm, const QByteArray& cmdline) {
        QDir().mkpath(r + "/" + pid);
        if (!comm.isNull()) {
            writeText(r + "/" + pid + "/comm", comm);
        }
        if (!cmdline.isNull()) {
            writeText(r + "/" + pid + "/cmdline", cmdline);
        }
    };
    const QByteArray nul(1, '\0');
    process("101", "WeChat.exe\n", QByteArray("C:\\Program Files\\WeChat.exe") + nul);
    process("202", "bash\n", QByteArray("/usr/bin/bash") + nul + "-l" + nul);
    process("303", "WeixinLongProce\n", QByteArray("/opt/wx/WeixinLongProcessName.exe") + nul);
    process("404", QByteArray(), QByteArray());
    process("self", "ignored\n", QByteArray());

    QStringList names = plat::userProgramNames(r, static_cast<unsigned>(::getuid()));
    names.sort();
    EXPECT_EQ(names, QStringList({"C:\\Program Files\\WeChat.exe", "WeChat.exe", "WeixinLongProce",
                                  "WeixinLongProcessName.exe", "bash"}));
    EXPECT_TRUE(plat::userProgramNames(r, static_cast<unsigned>(::getuid()) + 1).isEmpty())
        << "processes of another user";

    QFile self("/proc/self/comm");
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    EXPECT_TRUE(plat::userProgramNames().contains(QString::fromUtf8(self.readAll()).trimmed()))
        << "this test itself runs";
}
