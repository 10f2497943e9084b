// HttpPool: workers, queue order, draining on close, delivery of results to
// the receiver's thread, and survival of requests that throw.

#include "HRequest.h"
#include "HttpManager.h"
#include "HttpPool.h"
#include "HttpTestUtil.h"
#include "TestHttpServer.h"
#include "UException.h"
#include "logger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <set>
#include <stdexcept>

using namespace std::chrono_literals;
using httptest::qs;
using testhttp::CannedResponse;
using testhttp::TestHttpServer;

namespace {

// Collects results on the thread it lives in.
class Receiver : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        bool ok;
        QString error;
        QByteArray bytes;
        Json::Value json;
        QThread* thread;
    };
    std::vector<Result> results;

public slots:
    void onJson(bool ok, const QValue& data, const QString& error)
    {
        results.push_back({ok, error, {}, data, QThread::currentThread()});
    }
    void onBytes(bool ok, const QByteArray& body, const QString& error)
    {
        results.push_back({ok, error, body, {}, QThread::currentThread()});
    }
};

// Bounded by time, not by rounds: a TLS handshake in an instrumented build on
// a busy machine takes seconds.
bool waitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

std::shared_ptr<HRequest> echoRequest(const TestHttpServer& server, int id, Receiver& receiver)
{
    auto request = std::make_shared<HRequest>();
    request->setUrl(qs(server.url("/echo?")));
    request->appendParam("id", QString::number(id));
    request->setHttpType(HTTP_TYPE_GET);
    request->setResultType(RESULT_TYPE_BYTES);
    QObject::connect(request.get(), &HRequest::bytesFinished, &receiver, &Receiver::onBytes,
                     Qt::QueuedConnection);
    return request;
}

class HttpPoolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString();
        server.setRoute("/echo", [](const testhttp::RecordedRequest& r) {
            return CannedResponse{200, r.query};
        });
    }

    TestHttpServer server;
    Receiver receiver;
};

// Fault: a request lost, run twice, or its result not delivered.
TEST_F(HttpPoolTest, TenRequestsOnThreeWorkersEachRunOnce)
{
    HttpPool pool;
    pool.start(3);
    EXPECT_EQ(pool.workerCount(), 3);
    for (int id = 0; id < 10; ++id) {
        pool.addRequest(echoRequest(server, id, receiver));
    }
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() >= 10; }));
    pool.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.results.size(), 10u);
    std::set<QByteArray> seen;
    for (const auto& r : receiver.results) {
        EXPECT_TRUE(r.ok);
        seen.insert(r.bytes);
    }
    EXPECT_EQ(seen.size(), 10u) << "every request delivers its own result once";
    EXPECT_EQ(server.requests("/echo").size(), 10u);
}

// Fault: close() returns (or drops requests) before the queue is drained.
TEST_F(HttpPoolTest, CloseRunsEveryQueuedRequestFirst)
{
    CannedResponse slow{200, "slow"};
    slow.delay = 30ms;
    server.setRoute("/slow", slow);
    std::atomic<int> emitted{0};
    HttpPool pool;
    pool.start(1);
    for (int i = 0; i < 5; ++i) {
        auto request = std::make_shared<HRequest>(qs(server.url("/slow")));
        request->setResultType(RESULT_TYPE_BYTES);
        QObject::connect(
            request.get(), &HRequest::bytesFinished, request.get(), [&] { ++emitted; }, Qt::DirectConnection);
        pool.addRequest(request);
    }
    pool.close();
    EXPECT_EQ(emitted.load(), 5);
    EXPECT_EQ(pool.workerCount(), 0);
    EXPECT_EQ(pool.queuedCount(), 0);
}

// Fault: requests queued while no worker runs are lost or run by nobody;
// close() on an idle pool blocks.
TEST_F(HttpPoolTest, RequestsQueuedBeforeStartRunAfterIt)
{
    HttpPool pool;
    for (int id = 0; id < 3; ++id) {
        pool.addRequest(echoRequest(server, id, receiver));
    }
    pool.close();
    EXPECT_EQ(pool.queuedCount(), 3) << "close without workers leaves the queue alone";
    EXPECT_EQ(server.requestCount(), 0u);
    pool.start(2);
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() >= 3; }));
    pool.close();
    EXPECT_EQ(server.requestCount(), 3u);
}

// Fault: a second start replaces workers instead of adding; a pool cannot be
// started again after close.
TEST_F(HttpPoolTest, StartAddsWorkersAndWorksAgainAfterClose)
{
    HttpPool pool;
    pool.start(3);
    pool.start(3);
    EXPECT_EQ(pool.workerCount(), 6);
    pool.start(0);
    pool.start(-2);
    EXPECT_EQ(pool.workerCount(), 6);
    pool.close();
    EXPECT_EQ(pool.workerCount(), 0);
    pool.start(2);
    pool.addRequest(echoRequest(server, 42, receiver));
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() == 1; }));
    EXPECT_EQ(receiver.results[0].bytes, "id=42");
    pool.close();
}

// Fault: get/post connect the wrong signal, send the wrong method or body,
// or run the receiver's slot on a worker thread.
TEST_F(HttpPoolTest, GetAndPostDeliverToTheNamedSlotOnTheReceiversThread)
{
    server.setRoute("/json", CannedResponse{200, R"({"code":0,"data":"hi"})"});
    HttpPool pool;
    pool.start(2);
    pool.get(qs(server.url("/json")), &receiver, SLOT(onJson(bool, const QValue&, const QString&)), 0);
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() == 1; }));
    EXPECT_TRUE(receiver.results[0].ok);
    EXPECT_EQ(receiver.results[0].json, Json::Value("hi"));
    EXPECT_EQ(server.lastRequest().method, "GET");

    pool.post(qs(server.url("/echo")), "名=1", &receiver,
              SLOT(onBytes(bool, const QByteArray&, const QString&)), 1);
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() == 2; }));
    EXPECT_TRUE(receiver.results[1].ok);
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().body, "名=1");
    pool.close();
    for (const auto& r : receiver.results) {
        EXPECT_EQ(r.thread, QThread::currentThread());
    }
}

// Results for receivers on the pool's thread travel in batches. Fault: a
// batch that loses, repeats or mixes up results, or delivers on a worker.
TEST_F(HttpPoolTest, ManyRequestsToOneReceiverDeliverEachResultOnceOnItsThread)
{
    HttpPool pool;
    pool.start(3);
    const int count = 60;
    for (int id = 0; id < count; ++id) {
        pool.get(qs(server.url("/echo?id=" + std::to_string(id))), &receiver,
                 SLOT(onBytes(bool, const QByteArray&, const QString&)), 1);
    }
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() >= std::size_t(count); }));
    pool.close();
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.results.size(), std::size_t(count));
    std::set<QByteArray> seen;
    for (const auto& r : receiver.results) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.thread, QThread::currentThread());
        seen.insert(r.bytes);
    }
    EXPECT_EQ(seen.size(), std::size_t(count));
}

// While more requests are queued, results wait to share one queued call.
// Fault: a held result waits for the batch delay (or for a stalled transfer)
// when nothing else is coming, or a batch loses or repeats results.
TEST_F(HttpPoolTest, HeldResultsGoWhenTheQueueRunsDryOrTheBatchIsFull)
{
    HttpPool pool;
    pool.setBatchDelay(1h);
    const int count = HttpPool::kBatchLimit + 36;
    for (int id = 0; id < count; ++id) {
        pool.get(qs(server.url("/echo?id=" + std::to_string(id))), &receiver,
                 SLOT(onBytes(bool, const QByteArray&, const QString&)), 1);
    }
    pool.start(2);
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() >= std::size_t(count); }));
    std::set<QByteArray> seen;
    for (const auto& r : receiver.results) {
        seen.insert(r.bytes);
    }
    EXPECT_EQ(seen.size(), std::size_t(count));
    pool.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.results.size(), std::size_t(count));
}

// Fault: a finished result is held until a stalled transfer on the same
// worker ends, although the batch delay has long passed.
TEST_F(HttpPoolTest, BatchDelayBoundsHowLongAResultIsHeld)
{
    CannedResponse stalled{200, "stalled"};
    stalled.stallAfter = 0;
    server.setRoute("/stall", stalled);
    HttpPool pool;
    pool.setBatchDelay(1ms);
    pool.get(qs(server.url("/echo?id=1")), &receiver, SLOT(onBytes(bool, const QByteArray&, const QString&)),
             1);
    pool.get(qs(server.url("/stall")), &receiver, SLOT(onBytes(bool, const QByteArray&, const QString&)), 1);
    pool.start(1);
    ASSERT_TRUE(waitFor([&] { return !receiver.results.empty(); }));
    EXPECT_EQ(receiver.results[0].bytes, "id=1");
    EXPECT_EQ(receiver.results.size(), 1u) << "the stalled transfer has not ended";
    server.releaseStalls();
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() == 2; }));
    EXPECT_EQ(receiver.results[1].bytes, "stalled");
    pool.close();
}

// Fault: a result held for its batch when the pool closes is only delivered
// when the pool is destroyed (or never).
TEST_F(HttpPoolTest, CloseSendsOnAResultHeldForItsBatch)
{
    HttpPool pool;
    pool.setBatchDelay(1h);
    pool.get(qs(server.url("/echo?id=1")), &receiver, SLOT(onBytes(bool, const QByteArray&, const QString&)),
             1);
    // Delivered through its own queued connection, not the pool's batch.
    pool.addRequest(echoRequest(server, 2, receiver));
    pool.start(1);
    ASSERT_TRUE(waitFor([&] { return !receiver.results.empty(); }));
    EXPECT_EQ(receiver.results[0].bytes, "id=2");
    pool.close();
    // The held result reaches the receiver through the event loop; on a busy
    // machine one pass of it may not be enough, but the pool is still alive.
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() == 2; }));
    EXPECT_EQ(receiver.results[1].bytes, "id=1");
}

// A worker keeps its libcurl handle set up from one request to the next.
// Fault: the method, body, headers or time-out of one request carry over to
// the next on the same worker, or a time-out spoils the handle.
TEST_F(HttpPoolTest, OneWorkersRequestsShareNothingButTheirHandle)
{
    server.setRoute("/show", [](const testhttp::RecordedRequest& r) {
        return CannedResponse{200, r.method + "|" + r.query + "|" + r.body + "|" + r.header("X-One")};
    });
    CannedResponse stalled{200, "stalled"};
    stalled.stallAfter = 0;
    server.setRoute("/stall", stalled);
    const struct
    {
        const char* name;
        unsigned char method;
        const char* target;
        const char* body;
        bool header;
        int timeout;
        QByteArray expected; // empty: the transfer fails
    } cases[] = {
        {"POST with a header", HTTP_TYPE_POST, "/show?", "a=1", true, 10, "POST||a=1|1"},
        {"GET after POST", HTTP_TYPE_GET, "/show?id=2", "", false, 10, "GET|id=2||"},
        {"HEAD", HTTP_TYPE_HEAD, "/show?id=3", "", false, 10, "HTTP/1.1 200 OK"},
        {"GET after HEAD", HTTP_TYPE_GET, "/show?id=4", "", false, 10, "GET|id=4||"},
        {"time-out", HTTP_TYPE_GET, "/stall", "", false, 1, ""},
        {"POST after a time-out", HTTP_TYPE_POST, "/show?", "b=2", false, 0, "POST||b=2|"},
    };
    HttpPool pool;
    for (const auto& c : cases) {
        auto request = std::make_shared<HRequest>(qs(server.url(c.target)));
        request->setHttpType(c.method);
        request->setResultType(RESULT_TYPE_BYTES);
        request->setPostData(c.body);
        request->setTimeOut(c.timeout);
        if (c.header) {
            ASSERT_TRUE(request->appendHeader("X-One", "1"));
        }
        QObject::connect(request.get(), &HRequest::bytesFinished, &receiver, &Receiver::onBytes,
                         Qt::QueuedConnection);
        pool.addRequest(request);
    }
    pool.start(1);
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() == std::size(cases); }));
    pool.close();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& r = receiver.results[i];
        EXPECT_EQ(r.ok, !c.expected.isEmpty()) << c.name;
        if (c.method == HTTP_TYPE_HEAD) {
            EXPECT_TRUE(r.bytes.startsWith(c.expected)) << c.name << ": " << r.bytes.toStdString();
            EXPECT_FALSE(r.bytes.contains("HEAD|")) << c.name;
        } else if (r.ok) {
            EXPECT_EQ(r.bytes, c.expected) << c.name;
        } else {
            EXPECT_EQ(r.error, HRequest::getCurlErrMsg(CURLE_OPERATION_TIMEDOUT)) << c.name;
        }
    }
}

// Fault: a worker's handle keeps the CA bundle it was first set up with, so
// a changed CA setting is ignored (either way) by requests on that worker.
TEST(HttpPoolTlsTest, WorkerFollowsTheCaSetting)
{
    curl_global_init(CURL_GLOBAL_ALL);
    TestHttpServer secure(testhttp::Scheme::Https);
    ASSERT_TRUE(secure.start()) << secure.errorString();
    secure.setRoute("/x", CannedResponse{200, "secure"});
    const QString ca = qs(TestHttpServer::caCertificatePath());
    Receiver receiver;
    HttpPool pool;
    pool.start(1);
    const QString settings[] = {ca, QString(), ca};
    for (const QString& setting : settings) {
        HttpManager::setCaFile(setting);
        const std::size_t before = receiver.results.size();
        pool.get(qs(secure.url("/x")), &receiver, SLOT(onBytes(bool, const QByteArray&, const QString&)), 1);
        ASSERT_TRUE(waitFor([&] { return receiver.results.size() > before; }));
        const auto& r = receiver.results.back();
        EXPECT_EQ(r.ok, !setting.isEmpty()) << setting.toStdString();
        if (!setting.isEmpty()) {
            EXPECT_EQ(r.bytes, "secure");
        } else {
            EXPECT_EQ(r.error, HRequest::getCurlErrMsg(CURLE_PEER_FAILED_VERIFICATION));
        }
    }
    HttpManager::setCaFile(QString());
    pool.close();
}

// Fault: a receiver on a thread other than the pool's gets its result on the
// pool's thread (or never, when the batch waits for the wrong thread).
TEST_F(HttpPoolTest, ReceiverOnAnotherThreadGetsItsResultThere)
{
    QThread other;
    other.start();
    Receiver remote;
    remote.moveToThread(&other);
    HttpPool pool;
    pool.start(1);
    pool.get(qs(server.url("/echo?id=7")), &remote, SLOT(onBytes(bool, const QByteArray&, const QString&)),
             1);
    const auto delivered = [&] {
        bool done = false;
        QMetaObject::invokeMethod(
            &remote, [&] { done = !remote.results.empty(); }, Qt::BlockingQueuedConnection);
        return done;
    };
    ASSERT_TRUE(waitFor(delivered));
    pool.close();
    other.quit();
    other.wait();
    ASSERT_EQ(remote.results.size(), 1u);
    EXPECT_EQ(remote.results[0].thread, &other);
    EXPECT_EQ(remote.results[0].bytes, "id=7");
}

// Fault: results waiting for the pool's queued call are lost when the pool
// goes before its thread's event loop runs again.
TEST_F(HttpPoolTest, DestroyedPoolStillDeliversFinishedResults)
{
    {
        HttpPool pool;
        pool.start(2);
        for (int id = 0; id < 4; ++id) {
            pool.get(qs(server.url("/echo?id=" + std::to_string(id))), &receiver,
                     SLOT(onBytes(bool, const QByteArray&, const QString&)), 1);
        }
        pool.close();
        EXPECT_TRUE(receiver.results.empty()) << "delivery waits for the event loop";
    }
    EXPECT_EQ(receiver.results.size(), 4u);
}

// Fault: an exception escaping a request ends the worker (or the process),
// goes unlogged, or leaves the receiver waiting forever.
TEST_F(HttpPoolTest, WorkerSurvivesEveryExceptionAndReportsFailure)
{
    server.setRoute("/token", CannedResponse{200, R"({"code":403})"});
    QTemporaryDir logDir;
    qorv::logger log((logDir.path() + "/").toStdWString());
    const std::function<void()> throwers[] = {
        [] { throw UException("token != nullptr", "Account.cpp", 12); },
        [] { throw std::runtime_error("runtime trouble"); },
        [] { throw 7; },
    };
    HttpPool pool;
    pool.start(1);
    for (const auto& thrower : throwers) {
        auto request = std::make_shared<HRequest>(qs(server.url("/token")));
        // A receiver connected directly runs on the worker and throws there.
        QObject::connect(request.get(), &HRequest::tokenInvalid, request.get(), thrower,
                         Qt::DirectConnection);
        QObject::connect(request.get(), &HRequest::jsonFinished, &receiver, &Receiver::onJson,
                         Qt::QueuedConnection);
        pool.addRequest(request);
    }
    pool.addRequest(echoRequest(server, 1, receiver));
    ASSERT_TRUE(waitFor([&] { return receiver.results.size() == 4; }));
    pool.close();
    log.close();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(receiver.results[i].ok);
        EXPECT_TRUE(receiver.results[i].json.isNull());
        EXPECT_EQ(receiver.results[i].error, HRequest::getCurlErrMsg(CURLE_BAD_FUNCTION_ARGUMENT));
    }
    EXPECT_TRUE(receiver.results[3].ok) << "the worker goes on with the next request";
    const QString logs = httptest::readLogs(logDir.path());
    EXPECT_TRUE(logs.contains("token != nullptr")) << logs.toStdString();
    EXPECT_TRUE(logs.contains("runtime trouble"));
    EXPECT_TRUE(logs.contains("unknown exception"));
}

// Fault: destroying a running pool leaves threads running (std::terminate).
TEST_F(HttpPoolTest, DestroyingARunningPoolClosesIt)
{
    std::atomic<int> emitted{0};
    {
        HttpPool pool;
        pool.start(2);
        for (int i = 0; i < 4; ++i) {
            auto request = echoRequest(server, i, receiver);
            QObject::connect(
                request.get(), &HRequest::bytesFinished, request.get(), [&] { ++emitted; },
                Qt::DirectConnection);
            pool.addRequest(request);
        }
    }
    EXPECT_EQ(emitted.load(), 4);
}

} // namespace

#include "HttpPoolTest.moc"
