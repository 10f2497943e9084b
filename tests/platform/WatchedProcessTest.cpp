// plat::WatchedProcess: waiting for a program that was started on its own,
// and giving that wait up without ending the program.

#include "Process.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include <sys/types.h>

namespace {

QString program(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Fault: a wait that returns before the program has ended, or never.
TEST(WatchedProcess, WaitEndsWithTheProgram)
{
    plat::WatchedProcess process;
    ASSERT_TRUE(process.start(program("sh"), {"-c", "exit 3"}));
    EXPECT_GT(process.pid(), 0);
    EXPECT_TRUE(process.wait());
    // A second program per object is refused.
    EXPECT_FALSE(process.start(program("true"), {}));

    plat::WatchedProcess missing;
    EXPECT_FALSE(missing.start("/nonexistent/installer", {}));
}

// Fault: an owner that goes away hangs on a program the user keeps open, or
// ends that program.
TEST(WatchedProcess, CancelEndsTheWaitButNotTheProgram)
{
    plat::WatchedProcess process;
    ASSERT_TRUE(process.start(program("sleep"), {"600"}));
    const pid_t pid = static_cast<pid_t>(process.pid());
    auto waited = std::async(std::launch::async, [&process] { return process.wait(); });
    process.cancel();
    EXPECT_FALSE(waited.get());
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);

    plat::WatchedProcess early;
    early.cancel();
    ASSERT_TRUE(early.start(program("sleep"), {"600"}));
    EXPECT_FALSE(early.wait());
    ::kill(static_cast<pid_t>(early.pid()), SIGKILL);
}

} // namespace
