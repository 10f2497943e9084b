// Periodic tasks, compiled into the test from Vestra's sources (the library
// keeps them to itself): how many calls a start gives, how a start reaches a
// poll that is pausing or just ending, and how stopping and the manager's
// replace and remove treat a task.

#include "QPoll.h"
#include "QPollManager.h"

#include "TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Long enough that a pause of it never ends within a test: a call that comes
// after one came because something woke the poll.
constexpr int kEndless = 600000;
constexpr auto kWait = 10s;

// Counts the calls of a task and lets the test wait for them.
class Calls
{
public:
    // The task: counts, then answers what `answer` says for call n (1-based).
    std::function<bool()> task(std::function<bool(int)> answer = [](int) { return true; })
    {
        return [this, answer] {
            int n;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                n = ++m_count;
            }
            m_changed.notify_all();
            return answer(n);
        };
    }

    bool waitFor(int count, std::chrono::milliseconds within = kWait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, within, [&] { return m_count >= count; });
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

TEST(Poll, OneStartGivesAtMostItsLimitOfCalls)
{
    const struct
    {
        const char* name;
        int times;
        int interval;
        std::function<bool(int)> answer;
        int expected;
    } cases[] = {
        {"limit 1, true", 1, 10, [](int) { return true; }, 1},
        {"limit 1, false", 1, 10, [](int) { return false; }, 1},
        {"limit 12 every 10 ms", 12, 10, [](int) { return true; }, 12},
        {"limit 12 without pause", 12, 0, [](int) { return true; }, 12},
        {"false first", 12, 10, [](int) { return false; }, 1},
        {"false third", 12, 10, [](int n) { return n < 3; }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        QPoll poll(calls.task(c.answer), c.interval);
        poll.start(c.times);
        // The series ends by itself: the thread is gone, the poll idle.
        ASSERT_TRUE(poll.wait(10000));
        EXPECT_EQ(calls.count(), c.expected);
        EXPECT_TRUE(poll.isFinished());
    }
}

TEST(Poll, StartDuringAPauseCallsAtOnce)
{
    Calls calls;
    QPoll poll(calls.task(), kEndless);
    poll.start(12);
    ASSERT_TRUE(calls.waitFor(1));
    // A start that lands while the first call is still in progress pauses
    // after it as usual; the first one that finds the poll pausing wakes it.
    bool woken = false;
    for (int attempt = 0; attempt < 200 && !woken; ++attempt) {
        poll.start(12);
        woken = calls.waitFor(2, 50ms);
    }
    EXPECT_TRUE(woken);
    // Stopping cuts the endless pause short.
    poll.stop();
    EXPECT_TRUE(poll.isFinished());
    EXPECT_EQ(calls.count(), 2);
}

// A poll whose thread lingers after the series has ended, as any thread does
// for a moment on its way out.
class LingeringPoll : public QPoll
{
public:
    using QPoll::QPoll;

    std::atomic<int> ended{0};
    std::atomic<int> restarting{0};

protected:
    void run() override
    {
        QPoll::run();
        const int series = ++ended;
        while (restarting < series) {
            std::this_thread::sleep_for(1ms);
        }
        // The start comes while this thread is still on its way out.
        std::this_thread::sleep_for(5ms);
    }
};

TEST(Poll, StartRightAfterTheEndStartsAnew)
{
    Calls calls;
    LingeringPoll poll(calls.task(), 0);
    constexpr int kRounds = 5;
    for (int round = 1; round <= kRounds; ++round) {
        poll.start(1);
        ASSERT_TRUE(calls.waitFor(round)) << "start " << round << " was lost";
        while (poll.ended < round) {
            std::this_thread::sleep_for(1ms);
        }
        poll.restarting = round;
    }
    ASSERT_TRUE(poll.wait(10000));
    EXPECT_EQ(calls.count(), kRounds);
}

TEST(Poll, StartDuringACallIsNotLost)
{
    // The call in progress says "no more", but a start came meanwhile and
    // asks for a new series: its first call follows.
    std::atomic<bool> entered{false};
    std::atomic<bool> restarted{false};
    Calls calls;
    QPoll poll(calls.task([&](int n) {
        if (n == 1) {
            entered = true;
            while (!restarted) {
                std::this_thread::sleep_for(1ms);
            }
        }
        return false;
    }),
               0);
    poll.start(1);
    while (!entered) {
        std::this_thread::sleep_for(1ms);
    }
    poll.start(1);
    restarted = true;
    ASSERT_TRUE(poll.wait(10000));
    EXPECT_EQ(calls.count(), 2);
}

TEST(Poll, StopAndDestructionWaitForTheCallInProgress)
{
    const struct
    {
        const char* name;
        std::function<void(std::unique_ptr<QPoll>&)> end;
    } cases[] = {
        {"stop", [](std::unique_ptr<QPoll>& poll) { poll->stop(); }},
        {"destructor", [](std::unique_ptr<QPoll>& poll) { poll.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<bool> returned{false};
        std::atomic<int> calls{0};
        auto poll = std::make_unique<QPoll>(
            [&] {
                ++calls;
                entered = true;
                while (!release) {
                    std::this_thread::sleep_for(1ms);
                }
                returned = true;
                return true;
            },
            0);
        poll->start(12);
        while (!entered) {
            std::this_thread::sleep_for(1ms);
        }
        std::thread releaser([&] {
            std::this_thread::sleep_for(20ms);
            release = true;
        });
        // A forced end would leave the task cut off inside its call.
        c.end(poll);
        EXPECT_TRUE(returned);
        EXPECT_EQ(calls.load(), 1);
        releaser.join();
    }
}

TEST(PollManager, AddStartReplaceStopRemove)
{
    const QString name = QStringLiteral("job");
    QPollManager::start(QStringLiteral("no such job"), 3);
    QPollManager::stop(QStringLiteral("no such job"));
    QPollManager::setInterval(QStringLiteral("no such job"), 5);

    // Each task holds a token, so the test sees when its poll is gone.
    Calls first;
    auto firstToken = std::make_shared<int>(1);
    QPollManager::add(
        name, [task = first.task(), firstToken] { return task(); }, 10);
    QPollManager::start(name, 3);
    ASSERT_TRUE(first.waitFor(3));

    // Replacing stops and releases the old poll; the name runs the new task.
    Calls second;
    auto secondToken = std::make_shared<int>(2);
    QPollManager::add(
        name, [task = second.task(), secondToken] { return task(); }, kEndless);
    EXPECT_EQ(firstToken.use_count(), 1);
    const int firstCalls = first.count();
    EXPECT_LE(firstCalls, 3);
    QPollManager::start(name, 5);
    ASSERT_TRUE(second.waitFor(1));

    // Stopped during its endless pause, the poll stays under its name.
    QPollManager::stop(name);
    EXPECT_EQ(second.count(), 1);
    QPollManager::setInterval(name, 0);
    QPollManager::start(name, 4);
    ASSERT_TRUE(second.waitFor(5));

    QPollManager::remove(name);
    EXPECT_EQ(secondToken.use_count(), 1);
    QPollManager::start(name, 3);
    EXPECT_EQ(second.count(), 5);
    EXPECT_EQ(first.count(), firstCalls);
}

// Fault caught: the periodic tasks exported from libVestra.so, where hosts
// could come to depend on them.
TEST(PollExports, NeitherClassIsExportedFromTheLibrary)
{
    const QByteArray path = QFile::encodeName(testenv::binDir() + QStringLiteral("/libVestra.so"));
    void* library = dlopen(path.constData(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "UI_Load"), nullptr) << "the library's own API stays exported";
    const char* const hidden[] = {
        "_ZN5QPoll5startEi",
        "_ZN5QPoll4stopEv",
        "_ZN5QPoll16staticMetaObjectE",
        "_ZTI5QPoll",
        "_ZN12QPollManager5startERK7QStringi",
        "_ZN12QPollManager6removeERK7QString",
        "_ZN12QPollManager16staticMetaObjectE",
        "_ZTI12QPollManager",
    };
    for (const char* symbol : hidden) {
        EXPECT_EQ(dlsym(library, symbol), nullptr) << symbol;
    }
    dlclose(library);
}

} // namespace
