// QUser::Instance() created by two threads at once, and the host's shut-down
// of the HTTP core it started.

#include "QUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

int threadCount()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A joined thread can still be listed for a moment after the join returns:
// wait (bounded) until the count has stayed the same for a while.
int settledThreadCount()
{
    int last = threadCount();
    int same = 0;
    for (int i = 0; i < 200 && same < 5; ++i) {
        QThread::msleep(10);
        const int now = threadCount();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

// Fault: two first calls racing each create an object; shutdown() leaving
// the core's workers running or stopping anything the second time.
TEST(UserInstance, OneObjectFromTwoThreads)
{
    std::atomic<bool> go{false};
    QUser* seen[2] = {nullptr, nullptr};
    QThread* main = QCoreApplication::instance()->thread();
    auto body = [&](int index) {
        while (!go.load()) {
            QThread::yieldCurrentThread();
        }
        QUser* user = QUser::Instance().get();
        seen[index] = user;
        // The creating thread ends here: hand the object to the main thread.
        if (user->thread() == QThread::currentThread()) {
            user->moveToThread(main);
        }
    };
    QThread* first = QThread::create(body, 0);
    QThread* second = QThread::create(body, 1);
    first->start();
    second->start();
    go = true;
    ASSERT_TRUE(first->wait(10000));
    ASSERT_TRUE(second->wait(10000));
    delete first;
    delete second;
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(QUser::Instance().get(), seen[0]);

    const int running = settledThreadCount();
    QUser::Instance()->shutdown();
    EXPECT_EQ(settledThreadCount(), running - 5) << "the five workers of the HTTP core end";
    QUser::Instance()->shutdown();
    EXPECT_EQ(settledThreadCount(), running - 5);
}

} // namespace
