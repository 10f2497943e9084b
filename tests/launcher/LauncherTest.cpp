// The launcher as the user starts it: a copy of Quelpin in a folder of the
// test's own, with a stand-in library in bin/ beside it.

#include "LibraryLauncher.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

enum class Library { Whole, NoRunMain, NoSetPluginPath, Garbage, Absent };

struct Case
{
    const char* name;
    // The install folder's name, below the test's temporary folder.
    const char* folder;
    bool binExists;
    Library library;
    int stubExit;
    QStringList args;
    int expectedExit;
    // Which entry points ran, in order.
    QStringList calls;
};

QString libraryFile(Library library)
{
    switch (library) {
    case Library::Whole:
        return QStringLiteral(STUB_WHOLE);
    case Library::NoRunMain:
        return QStringLiteral(STUB_NO_RUN_MAIN);
    case Library::NoSetPluginPath:
        return QStringLiteral(STUB_NO_SET_PLUGIN_PATH);
    default:
        return {};
    }
}

struct LaunchResult
{
    int exitCode = -2;
    QStringList record;
    QString binDir;
};

LaunchResult launch(const Case& c)
{
    LaunchResult run;
    QTemporaryDir temp;
    const QString root = temp.path() + QLatin1Char('/') + QString::fromUtf8(c.folder);
    const QString bin = root + QStringLiteral("/bin");
    EXPECT_TRUE(QDir().mkpath(root));
    const QString program = root + QStringLiteral("/Quelpin");
    EXPECT_TRUE(QFile::copy(QStringLiteral(QUELPIN_PROGRAM), program));
    QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
    if (c.binExists) {
        EXPECT_TRUE(QDir().mkpath(bin));
        const QString target = bin + QStringLiteral("/libOsmerin.so");
        if (c.library == Library::Garbage) {
            QFile garbage(target);
            EXPECT_TRUE(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(4096, '\x7f') + "not a shared object");
        } else if (c.library != Library::Absent) {
            EXPECT_TRUE(QFile::copy(libraryFile(c.library), target));
        }
    }
    // Started from elsewhere: the launcher has to find bin by itself.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    const QString recordPath = temp.path() + QStringLiteral("/record.txt");

    run.binDir = QDir(bin).exists() ? QDir(bin).canonicalPath() : bin;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STUB_RECORD"), recordPath);
    env.insert(QStringLiteral("STUB_EXIT"), QString::number(c.stubExit));
    // The launcher must not depend on the C locale for non-ASCII folders.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(elsewhere);
    process.start(program, c.args);
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    QFile record(recordPath);
    if (record.open(QIODevice::ReadOnly)) {
        run.record = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return run;
}

QStringList calls(const QStringList& record)
{
    QStringList out;
    for (const QString& line : record) {
        if (line.startsWith(QLatin1String("setPluginPath"))) {
            out << QStringLiteral("setPluginPath");
        } else if (line == QLatin1String("runMain")) {
            out << line;
        }
    }
    return out;
}

const QStringList kBoth{QStringLiteral("setPluginPath"), QStringLiteral("runMain")};

const Case kCases[] = {
    {"ExitCode0", "plain", true, Library::Whole, 0, {}, 0, kBoth},
    {"ExitCode3", "plain", true, Library::Whole, 3, {}, 3, kBoth},
    {"ExitCode42", "plain", true, Library::Whole, 42, {}, 42, kBoth},
    {"NonAsciiFolderWithBlanks", "Мой продукт 修复 tool", true, Library::Whole, 0,
     QStringList{QStringLiteral("-lang=en"), QStringLiteral("two words"), QString(),
                 QStringLiteral("ключ=значение")},
     0, kBoth},
    // Failures: the shell sees -1 as 255.
    {"NoBinFolder", "nobin", false, Library::Absent, 0, {}, 255, {}},
    {"NoLibrary", "nolib", true, Library::Absent, 0, {}, 255, {}},
    {"GarbageLibrary", "garbage", true, Library::Garbage, 0, {}, 255, {}},
    {"MissingRunMain", "norun", true, Library::NoRunMain, 0, {}, 255, {QStringLiteral("setPluginPath")}},
    {"MissingSetPluginPath", "noplugin", true, Library::NoSetPluginPath, 0, {}, 255, {}},
};

class Launcher : public testing::TestWithParam<Case>
{
};

// Faults caught: an exit code that is not the library's, a crash or an
// exception instead of 255, the entry points called in the wrong order or
// without the library, a bin path mangled by the C locale or cut at a blank,
// arguments changed on their way, the library loaded through the working
// folder instead of its full path.
TEST_P(Launcher, RunsTheLibraryFromItsBinFolder)
{
    const Case& c = GetParam();
    const LaunchResult run = launch(c);
    EXPECT_EQ(run.exitCode, c.expectedExit);
    EXPECT_EQ(calls(run.record), c.calls);
    if (!c.calls.contains(QStringLiteral("runMain"))) {
        return;
    }
    EXPECT_TRUE(run.record.contains(QStringLiteral("setPluginPath ") + run.binDir))
        << run.record.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.record.contains(QStringLiteral("cwd ") + run.binDir))
        << run.record.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.record.contains(QStringLiteral("argc %1").arg(c.args.size() + 1)));
    QStringList args;
    for (const QString& line : run.record) {
        if (line.startsWith(QLatin1String("arg ["))) {
            args << line.mid(5, line.size() - 6);
        }
    }
    EXPECT_EQ(args, c.args);
}

INSTANTIATE_TEST_SUITE_P(Cases, Launcher, testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct WidenCase
{
    const char* utf8;
    std::wstring wide;
};

// Fault caught: file names decoded through the C locale or cut at the first
// bad byte.
TEST(LauncherWiden, DecodesUtf8AndReplacesBadBytes)
{
    const WidenCase cases[] = {
        {"", L""},
        {"/opt/a b", L"/opt/a b"},
        {"/\xD0\x9C\xD0\xBE\xD0\xB9", L"/\u041C\u043E\u0439"},
        {"\xE4\xBF\xAE\xE5\xA4\x8D", L"\u4FEE\u590D"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"a\xFF"
         "b",
         L"a\uFFFDb"},
        {"\xC3", L"\uFFFD"},
        {"\xC0\xAF", L"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
    };
    for (const WidenCase& c : cases) {
        EXPECT_EQ(LibraryLauncher::widen(c.utf8), c.wide) << c.utf8;
    }
}

} // namespace
