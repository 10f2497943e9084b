// QHttpClient as Vestra's users see it: the process-wide client forwarding
// to its pool.

#include "HttpTestUtil.h"
#include "QHttpClient.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using httptest::qs;
using testhttp::CannedResponse;
using testhttp::TestHttpServer;

namespace {

// Counts each reply by kind, ANDs every ok flag into allOk, keeps the last body of each kind, and
// clears onMainThread once any slot runs on a thread other than the application's.
class ClientReceiver : public QObject
{
    Q_OBJECT

public:
    int json = 0;
    int bytes = 0;
    bool allOk = true;
    QByteArray lastBytes;
    Json::Value lastJson;
    bool onMainThread = true;

public slots:
    void onJson(bool ok, const QValue& data, const QString&)
    {
        ++json;
        allOk = allOk && ok;
        lastJson = data;
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }
    void onBytes(bool ok, const QByteArray& body, const QString&)
    {
        ++bytes;
        allOk = allOk && ok;
        lastBytes = body;
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }
};

// Polls up to 1000 rounds, each processing events for up to 10 ms then sleeping 1 ms, so queued
// slots get delivered; the final call to done() lets a success in the last round still count.
bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

// Fault: the singleton is not one object, or get/post/addRequest do not reach
// the pool, or results arrive on a worker thread.
TEST(QHttpClientTest, SingletonForwardsToItsPool)
{
    TestHttpServer server;
    ASSERT_TRUE(server.start()) << server.errorString();
    server.setRoute("/json", CannedResponse{200, R"({"code":0,"data":{"n":1}})"});
    server.setRoute("/bytes", CannedResponse{200, "raw"});

    const auto& client = QHttpClient::Instance();
    ASSERT_TRUE(client);
    // Instance returns a shared pointer, so equal raw pointers from two calls show there is one
    // object.
    EXPECT_EQ(client.get(), QHttpClient::Instance().get());
    client->testNet();
    EXPECT_EQ(server.requestCount(), 0u) << "testNet sends nothing";

    ClientReceiver receiver;
    // Requests handed over before start wait for the workers.
    client->get(qs(server.url("/bytes")), &receiver, SLOT(onBytes(bool, const QByteArray&, const QString&)),
                1);
    client->start(3);
    client->post(qs(server.url("/json")), "a=1", &receiver, SLOT(onJson(bool, const QValue&, const QString&)),
                 0);
    // The signal is queued, so onJson runs on the receiver's thread, which is what onMainThread
    // checks.
    auto request = std::make_shared<HRequest>(qs(server.url("/json")));
    QObject::connect(request.get(), SIGNAL(jsonFinished(bool, const QValue&, const QString&)), &receiver,
                     SLOT(onJson(bool, const QValue&, const QString&)), Qt::QueuedConnection);
    client->addRequest(request);
    // Dropping the test's only reference means the reply arrives only if the client keeps the
    // request alive itself.
    request.reset();
    // Two JSON replies come from the post and the added request, and one byte reply from the get
    // sent before start.
    ASSERT_TRUE(waitFor([&] { return receiver.json == 2 && receiver.bytes == 1; }));
    client->close();

    EXPECT_TRUE(receiver.allOk);
    EXPECT_TRUE(receiver.onMainThread);
    EXPECT_EQ(receiver.lastBytes, "raw");
    EXPECT_EQ(receiver.lastJson["n"].asInt(), 1);
    EXPECT_EQ(server.requests("/json").size(), 2u);
    EXPECT_EQ(server.requests("/bytes").size(), 1u);
}

} // namespace

#include "QHttpClientTest.moc"
