// The HTTP worker pool: every request once, stop drains, requests wait for a
// start, results reach the main thread; and one pool per build of the core.

#include "HttpManager.h"
#include "HttpReply.h"
#include "HttpRequest.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// A request that counts how often it ran and on which threads.
class CountingRequest : public HTTP::IRequest
{
public:
    explicit CountingRequest(std::chrono::milliseconds work = std::chrono::milliseconds(0)) : m_work(work) {}

    int perform() override
    {
        std::this_thread::sleep_for(m_work);
        ++m_runs;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.insert(std::this_thread::get_id());
        return 0;
    }

    int runs() const { return m_runs; }

private:
    std::chrono::milliseconds m_work;
    std::atomic<int> m_runs{0};
    std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
};

// Counts finished() per reply on the thread it lives on.
class Receiver : public QObject
{
public:
    void onFinished(ReplyPtr reply)
    {
        ++m_counts[reply.get()];
        m_threads.insert(QThread::currentThread());
        m_codes.push_back(reply->errorCode());
        m_finishedSeen = m_finishedSeen && reply->isFinished();
    }

    std::map<HttpReply*, int> m_counts;
    std::set<QThread*> m_threads;
    std::vector<int> m_codes;
    bool m_finishedSeen = true;
};

// Catches: a request run twice or never, a finished() that reaches the
// receiver more than once or on the worker's thread, and a finished() lost
// because the slot was connected only after exec() had returned.
TEST(HttpPool, EveryRequestFinishesOnceOnTheReceiversThread)
{
    testhttp::TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/n", testhttp::CannedResponse{200, "ok"});

    HttpRequest::startManager();
    constexpr int kRequests = 40;
    Receiver receiver;
    std::vector<ReplyPtr> replies;
    for (int i = 0; i < kRequests; ++i) {
        HttpRequest request;
        request.setUrl(QString::fromStdString(server.url("/n")));
        request.appendParam("i", QString::number(i));
        ReplyPtr reply = request.exec(Get, 1);
        QObject::connect(reply.get(), &HttpReply::finished, &receiver, &Receiver::onFinished);
        replies.push_back(reply);
    }
    for (int round = 0; round < 200 && static_cast<int>(receiver.m_codes.size()) < kRequests; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    HttpRequest::stopManager();
    QCoreApplication::processEvents();

    ASSERT_EQ(static_cast<int>(receiver.m_codes.size()), kRequests);
    for (const ReplyPtr& reply : replies) {
        EXPECT_EQ(receiver.m_counts[reply.get()], 1);
        EXPECT_EQ(reply->errorCode(), 0);
        EXPECT_EQ(reply->data(), QByteArray("ok"));
    }
    EXPECT_EQ(receiver.m_threads, std::set<QThread*>{QThread::currentThread()});
    EXPECT_TRUE(receiver.m_finishedSeen);
    EXPECT_EQ(server.requestCount(), static_cast<size_t>(kRequests));
}

// Catches: stop() returning (or its workers ending) while requests are still
// queued.
TEST(HttpPool, StopDrainsTheQueue)
{
    HttpManager manager;
    manager.start(5);
    std::vector<std::shared_ptr<CountingRequest>> requests;
    for (int i = 0; i < 30; ++i) {
        requests.push_back(std::make_shared<CountingRequest>(std::chrono::milliseconds(2)));
        manager.addRequest(requests.back());
    }
    manager.stop();
    for (const auto& request : requests) {
        EXPECT_EQ(request->runs(), 1);
    }
}

// Catches: a lost wake-up (the running flag cleared while a worker is between
// its queue check and its wait), which makes stop() wait for good; run often
// enough to hit that window.
TEST(HttpPool, StartStopCyclesWithIdleWorkersEnd)
{
    HttpManager manager;
    for (int cycle = 0; cycle < 300; ++cycle) {
        manager.start(5);
        manager.stop();
    }
    auto request = std::make_shared<CountingRequest>();
    manager.addRequest(request);
    manager.start(1);
    manager.stop();
    EXPECT_EQ(request->runs(), 1);
}

// Catches: requests queued while the pool is stopped being dropped or run by
// nobody after the next start.
TEST(HttpPool, RequestsAddedWhileStoppedRunAfterTheNextStart)
{
    HttpManager manager;
    manager.start(2);
    manager.stop();
    std::vector<std::shared_ptr<CountingRequest>> requests;
    for (int i = 0; i < 3; ++i) {
        requests.push_back(std::make_shared<CountingRequest>());
        manager.addRequest(requests.back());
    }
    for (const auto& request : requests) {
        EXPECT_EQ(request->runs(), 0);
    }
    manager.start(5);
    manager.stop();
    for (const auto& request : requests) {
        EXPECT_EQ(request->runs(), 1);
    }
}

// Catches: an asynchronous exec() whose hand-over to the pool is still
// waiting for the event loop when the pool stops, and is then lost.
TEST(HttpPool, StopRightAfterExecStillRunsTheRequest)
{
    testhttp::TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/late", testhttp::CannedResponse{200, "done"});

    HttpRequest::startManager();
    HttpRequest request;
    request.setUrl(QString::fromStdString(server.url("/late")));
    ReplyPtr reply = request.exec(Get, 1);
    HttpRequest::stopManager();
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->data(), QByteArray("done"));
}

// Catches: libcurl cleaned up while another manager of the same build still
// lives, and a pool that cannot be stopped and started again.
TEST(HttpPool, ManagersShareLibcurlByCount)
{
    HttpManager::Instance();
    const int before = HttpManager::curlUsers();
    {
        auto second = std::make_unique<HttpManager>();
        EXPECT_EQ(HttpManager::curlUsers(), before + 1);
        second->start(1);
        second->stop();
        second->start(1);
        auto request = std::make_shared<CountingRequest>();
        second->addRequest(request);
        second->stop();
        EXPECT_EQ(request->runs(), 1);
    }
    EXPECT_EQ(HttpManager::curlUsers(), before);
    EXPECT_NE(QMetaType::type("ReplyPtr"), QMetaType::UnknownType);
}

using InstanceFn = void* (*)();

// Catches: two shared objects that compile in the HTTP core sharing one
// manager (and so one pool and one libcurl count) because the core's
// symbols were exported or bound across objects.
TEST(HttpPool, EachSharedObjectHasItsOwnManager)
{
    const char* paths[] = {TORVANE_HTTP_COPY_A, TORVANE_HTTP_COPY_B};
    void* managers[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        // Kept loaded: Qt's meta-type table may refer to code in them.
        void* handle = ::dlopen(paths[i], RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto instance = reinterpret_cast<InstanceFn>(::dlsym(handle, "torvaneHttpCopyManager"));
        ASSERT_NE(instance, nullptr) << ::dlerror();
        managers[i] = instance();
        ASSERT_NE(managers[i], nullptr);
        auto users = reinterpret_cast<int (*)()>(::dlsym(handle, "torvaneHttpCopyCurlUsers"));
        ASSERT_NE(users, nullptr);
        EXPECT_EQ(users(), 1) << paths[i];
    }
    EXPECT_NE(managers[0], managers[1]);
    EXPECT_NE(managers[0], static_cast<void*>(HttpManager::Instance().get()));
    EXPECT_NE(managers[1], static_cast<void*>(HttpManager::Instance().get()));
}

} // namespace
