// The real Pellora program, started by hand.

#include "TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 30000;

QString pellora()
{
    return testenv::binDir() + QStringLiteral("/Pellora");
}

struct PelloraRun
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray output;
};

PelloraRun runPellora(const QStringList& arguments)
{
    PelloraRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(pellora(), arguments);
    run.finished = process.waitForFinished(kWaitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.output = process.readAll();
    return run;
}

struct HandCase
{
    const char* name;
    QStringList arguments;
};

// Catches a start without a process type that runs the engine anyway (it
// would come up as a whole browser, or fail and write its log), and one that
// ends with anything but 0. Silence and 0 tell that the engine did not run;
// the last check shows that a start the engine does run is not silent and 0,
// so that they prove something.
TEST(PelloraProgram, WithoutProcessTypeEndsAtOnceWithZero)
{
    ASSERT_TRUE(QFileInfo(pellora()).isExecutable()) << pellora().toStdString();
    const HandCase cases[] = {
        {"no arguments", {}},
        {"a file to open", {QStringLiteral("file:///t/a.swf")}},
        {"other switches", {QStringLiteral("--lang=zh-CN"), QStringLiteral("--enable-logging=stderr")}},
        {"empty type", {QStringLiteral("--type=")}},
        {"type after terminator", {QStringLiteral("--"), QStringLiteral("--type=renderer")}},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PelloraRun run = runPellora(c.arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    }

    // The engine stops at once on a type it does not know.
    const PelloraRun typed = runPellora({QStringLiteral("--type=unknown")});
    ASSERT_TRUE(typed.finished);
    EXPECT_FALSE(typed.status == QProcess::NormalExit && typed.exitCode == 0 && typed.output.isEmpty())
        << "the engine ended silently and with 0: the checks above show nothing";
}

// Catches the C library overrides missing from the program's dynamic symbols
// (not built in, or hidden): the sandboxed renderer then reads local time
// without the engine's help and gets it wrong.
TEST(PelloraProgram, OverridesLocalTimeForTheSandbox)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), pellora()});
    ASSERT_TRUE(nm.waitForFinished(kWaitMs));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList defined;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && fields.at(1) == "T") {
            defined.append(QString::fromLatin1(fields.at(2)));
        }
    }
    // Nothing on a 64-bit system calls localtime64 or localtime64_r, so the
    // linker leaves those two out of the dynamic symbols.
    for (const char* name : {"localtime", "localtime_r"}) {
        EXPECT_TRUE(defined.contains(QString::fromLatin1(name))) << name;
    }
}

} // namespace
