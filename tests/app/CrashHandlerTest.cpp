// The crash hook, as death tests: the child process crashes for real and a
// fake dump program (a shell script) records what it was handed.

#include "AppTestSupport.h"
#include "CrashHandler.h"
#include "ProgramInfo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Records its arguments, its parent and the block, then counts its run and
// finally sleeps for the seconds in the file "sleep" when there is one.
const char kFakeDumpTool[] = R"sh(#!/bin/sh
exec >/dev/null 2>&1
out=$(dirname "$0")
echo $$ > "$out/tool.pid"
printf '%s\n' "$0" "$@" > "$out/args"
echo $PPID > "$out/ppid"
cp "/dev/shm/$2" "$out/block"
echo run >> "$out/runs"
if [ -f "$out/sleep" ]; then exec sleep "$(cat "$out/sleep")"; fi
)sh";

enum class Crash { SegvOnThread, AbortOnMain, DivideByZero, RaiseBus, TwoThreads };

std::uint64_t readLittleEndian(const QByteArray& block, std::size_t offset, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(block.at(int(offset) + i));
    }
    return value;
}

void recordThreadId(const QString& dir)
{
    apptest::writeFile(dir + "/tid", QByteArray::number(qint64(::syscall(SYS_gettid))));
}

void crashNow(Crash crash, const QString& dir)
{
    volatile std::uintptr_t badAddress = 0x10;
    volatile int zero = 0;
    switch (crash) {
    case Crash::SegvOnThread: {
        std::thread thread([&] {
            recordThreadId(dir);
            *reinterpret_cast<volatile int*>(badAddress) = 1;
        });
        thread.join();
        break;
    }
    case Crash::AbortOnMain:
        recordThreadId(dir);
        std::abort();
    case Crash::DivideByZero:
        recordThreadId(dir);
        std::_Exit(100 / zero);
    case Crash::RaiseBus:
        recordThreadId(dir);
        ::raise(SIGBUS);
        break;
    case Crash::TwoThreads: {
        std::atomic<int> ready{0};
        const auto crashTogether = [&] {
            ++ready;
            while (ready.load() < 2) {
            }
            ::raise(SIGSEGV);
        };
        std::thread first(crashTogether);
        std::thread second(crashTogether);
        first.join();
        second.join();
        break;
    }
    }
}

// The statement of every death test: prepare, install, crash. Exit codes
// other than the crash tell what went wrong before it.
void installAndCrash(const QString& tool, const QString& appName, int waitMs, Crash crash, const QString& dir)
{
    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const std::wstring toolPath = tool.toStdWString();
    const std::wstring name = appName.toStdWString();
    if (initDumpInfo(toolPath.c_str(), name.c_str()) != 0) {
        std::_Exit(90);
    }
    setDumpWaitMs(waitMs);
    installCrashSignalHandlers();
    crashNow(crash, dir);
    std::_Exit(91);
}

class CrashHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_tool = m_dir.filePath("Vandrel");
        ASSERT_TRUE(apptest::writeFile(m_tool, kFakeDumpTool));
        ASSERT_TRUE(QFile::setPermissions(m_tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_appName = apptest::uniqueName("CrashProbe");
        m_mapping = "Mapping_" + m_appName + "DumpData";
    }

    void TearDown() override
    {
        // A dump program that outlived its wait is ours to end.
        const qint64 pid = file("tool.pid").trimmed().toLongLong();
        if (pid > 0 && ::kill(pid_t(pid), 0) == 0) {
            ::kill(pid_t(pid), SIGKILL);
        }
    }

    QByteArray file(const QString& name) const { return apptest::readFile(m_dir.filePath(name)); }
    int runs() const { return file("runs").count("run\n"); }
    bool mappingExists() const { return QFileInfo::exists("/dev/shm/" + m_mapping); }

    QTemporaryDir m_dir;
    QString m_tool;
    QString m_appName;
    QString m_mapping;
};

struct SignalCase
{
    const char* name;
    Crash crash;
    int signal;
    int code;
    bool faultAddressKnown; // address that the fault reports: 0x10 for the bad write, 0 for sent signals
    std::uint64_t faultAddress;
    bool onOtherThread;
};

class CrashSignalTest : public CrashHandlerTest, public testing::WithParamInterface<SignalCase>
{
};

// Catches: a wrong or missing block field, a block that stays behind, a
// process that ends normally or by another signal than its crash, and dump
// program arguments that differ from the documented ones.
TEST_P(CrashSignalTest, HandsOverAndDiesBySignal)
{
    const SignalCase& c = GetParam();
    EXPECT_EXIT(installAndCrash(m_tool, m_appName, crash::kDefaultDumpWaitMs, c.crash, m_dir.path()),
                testing::KilledBySignal(c.signal), "");

    EXPECT_EQ(runs(), 1);
    EXPECT_FALSE(mappingExists());
    EXPECT_EQ(QString::fromUtf8(file("args")).split('\n', Qt::SkipEmptyParts),
              QStringList({m_tool, m_appName, m_mapping}));

    const QByteArray block = file("block");
    ASSERT_EQ(block.size(), int(crash::kDumpDataSize));
    const std::uint64_t crashedPid = file("ppid").trimmed().toULongLong();
    const std::uint64_t threadId = file("tid").trimmed().toULongLong();
    EXPECT_EQ(readLittleEndian(block, crash::kOffsetProcessId, 4), crashedPid);
    EXPECT_EQ(readLittleEndian(block, crash::kOffsetThreadId, 4), threadId);
    EXPECT_EQ(threadId != crashedPid, c.onOtherThread);
    EXPECT_EQ(readLittleEndian(block, crash::kOffsetSignal, 4), std::uint64_t(c.signal));
    EXPECT_EQ(std::int32_t(readLittleEndian(block, crash::kOffsetCode, 4)), c.code);
    if (c.faultAddressKnown) {
        EXPECT_EQ(readLittleEndian(block, crash::kOffsetFaultAddress, 8), c.faultAddress);
    } else {
        EXPECT_NE(readLittleEndian(block, crash::kOffsetFaultAddress, 8), 0u);
    }
    EXPECT_NE(readLittleEndian(block, crash::kOffsetContextAddress, 8), 0u);
    EXPECT_EQ(block.mid(int(crash::kUsedDumpDataSize)),
              QByteArray(int(crash::kDumpDataSize - crash::kUsedDumpDataSize), '\0'));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrashSignalTest,
    testing::Values(SignalCase{"segvOnThread", Crash::SegvOnThread, SIGSEGV, SEGV_MAPERR, true, 0x10, true},
                    SignalCase{"abort", Crash::AbortOnMain, SIGABRT, SI_TKILL, true, 0, false},
                    SignalCase{"divideByZero", Crash::DivideByZero, SIGFPE, FPE_INTDIV, false, 0, false},
                    SignalCase{"sentBus", Crash::RaiseBus, SIGBUS, SI_TKILL, true, 0, false}),
    [](const testing::TestParamInfo<SignalCase>& testInfo) { return std::string(testInfo.param.name); });

// Catches: one dump run per crashing thread (the dump program would be
// started twice for one crash).
TEST_F(CrashHandlerTest, TwoThreadsCrashingTogetherGiveOneRun)
{
    ASSERT_TRUE(apptest::writeFile(m_dir.filePath("sleep"), "0.5"));
    EXPECT_EXIT(
        installAndCrash(m_tool, m_appName, crash::kDefaultDumpWaitMs, Crash::TwoThreads, m_dir.path()),
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(runs(), 1);
    EXPECT_FALSE(mappingExists());
}

// Catches: a wait that is not bounded by the dump wait. The dump program is
// still running when the crashed process has died.
TEST_F(CrashHandlerTest, DumpProgramOutlivingTheWaitIsLeftBehind)
{
    ASSERT_TRUE(apptest::writeFile(m_dir.filePath("sleep"), "60"));
    EXPECT_EXIT(installAndCrash(m_tool, m_appName, 200, Crash::AbortOnMain, m_dir.path()),
                testing::KilledBySignal(SIGABRT), "");
    // The crashed process gives up after 200 ms; on a loaded machine the dump
    // program may not have written its record by then.
    const QDeadlineTimer deadline(10000);
    while (runs() == 0 && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    EXPECT_EQ(runs(), 1);
    const qint64 pid = file("tool.pid").trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);
    EXPECT_FALSE(mappingExists());
}

// Catches: a process that hangs or exits normally when the dump program
// cannot be started.
TEST_F(CrashHandlerTest, MissingDumpProgramStillDiesBySignal)
{
    EXPECT_EXIT(installAndCrash(m_dir.filePath("missing/Vandrel"), m_appName, crash::kDefaultDumpWaitMs,
                                Crash::SegvOnThread, m_dir.path()),
                testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(runs(), 0);
    EXPECT_FALSE(mappingExists());
}

TEST_F(CrashHandlerTest, RunDumpToolReportsAStartFailure)
{
    const std::wstring missing = m_dir.filePath("missing/Vandrel").toStdWString();
    ASSERT_EQ(initDumpInfo(missing.c_str(), L"Quelpin"), 0);
    EXPECT_EQ(runDumpTool(), -2);

    const std::wstring tool = m_tool.toStdWString();
    ASSERT_EQ(initDumpInfo(tool.c_str(), L"Quelpin"), 0);
    EXPECT_EQ(runDumpTool(), 0);
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(QString::fromUtf8(file("args")).split('\n', Qt::SkipEmptyParts),
              QStringList({m_tool, "Quelpin", "Mapping_QuelpinDumpData"}));
}

struct InfoCase
{
    const char* name;
    const wchar_t* toolPath;
    std::wstring appName;
    int result;
};

class DumpInfoTest : public testing::TestWithParam<InfoCase>
{
};

// Catches: names cut silently (two applications would share one object), a
// '/' that points the object outside /dev/shm, a null path accepted.
TEST_P(DumpInfoTest, RefusesWhatDoesNotFit)
{
    const InfoCase& c = GetParam();
    EXPECT_EQ(initDumpInfo(c.toolPath, c.appName.c_str()), c.result);
    if (c.result == 0) {
        EXPECT_EQ(dumpMappingName(), "Mapping_" + QString::fromStdWString(c.appName) + "DumpData");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DumpInfoTest,
    testing::Values(InfoCase{"quelpin", L"/opt/t/bin/Vandrel", L"Quelpin", 0},
                    InfoCase{"ambrel", L"/opt/t/bin/Vandrel", L"Ambrel", 0},
                    InfoCase{"nullPath", nullptr, L"Quelpin", -1},
                    InfoCase{"slashInName", L"/opt/Vandrel", L"a/b", -1},
                    InfoCase{"longestName", L"/opt/Vandrel", std::wstring(239, L'n'), 0},
                    InfoCase{"tooLongName", L"/opt/Vandrel", std::wstring(240, L'n'), -1}),
    [](const testing::TestParamInfo<InfoCase>& testInfo) { return std::string(testInfo.param.name); });

// Catches: the dump program looked up in the working folder.
TEST(DumpToolPathTest, LiesBesideTheBinaries)
{
    const QString before = QDir::currentPath();
    const QString expected = plat::moduleDir() + "/Vandrel";
    EXPECT_EQ(dumpToolPath(), expected);
    QDir::setCurrent(QDir::tempPath());
    EXPECT_EQ(dumpToolPath(), expected);
    QDir::setCurrent(before);
}

} // namespace
