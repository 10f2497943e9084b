// How the web API client hands the server's envelope to the receiver, with a
// canned server: the envelope's outcomes, a non-JSON body and an HTTP error.

#include "AccountServer.h"

#include "CGlobal.h"
#include "QHttpClient.h"
#include "QUser.h"
#include "TestHttpServer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

using testhttp::CannedResponse;
using testhttp::TestHttpServer;
using usertest::ReplyCatcher;

namespace {

class Envelope : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CGlobal::load("UserHelpEnvelope");
        ASSERT_TRUE(m_server.start()) << m_server.errorString();
        QUser::setServiceSettings(QString::fromStdString(m_server.baseUrl()),
                                  QString::fromStdString(TestHttpServer::caCertificatePath()));
        QHttpClient::Instance()->start(1);
        QUser::Instance()->setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0"));
    }

    void TearDown() override
    {
        QHttpClient::Instance()->close();
        QUser::setServiceSettings(QString(), QString());
        QUser::Instance()->logout();
        CGlobal::release();
    }

    TestHttpServer m_server{testhttp::Scheme::Https};
};

// Fault: another code taken for success or its message lost, a 403 leaving
// the session logged in or the receiver waiting, a body that is no envelope
// or an HTTP error reported as success (or crashing the client).
TEST_F(Envelope, OutcomeReachesTheReceiver)
{
    const struct
    {
        const char* name;
        CannedResponse response;
        bool ok;
        const char* message; // expected text; "*": any non-empty text; nullptr: not checked
        bool invalidatesToken;
    } cases[] = {
        {"success",
         {200, R"({"code":0,"data":{"uid":7},"msg":"ok"})", "application/json"},
         true,
         nullptr,
         false},
        {"other code",
         {200, R"({"code":1003,"data":{},"msg":"没有更新"})", "application/json"},
         false,
         "没有更新",
         false},
        {"token rejected",
         {200, R"({"code":403,"data":{},"msg":"登录已失效"})", "application/json"},
         false,
         nullptr,
         true},
        {"not json", {200, "<html>gateway</html>", "text/html"}, false, "*", false},
        {"no code", {200, R"({"data":{}})", "application/json"}, false, "*", false},
        {"http 500", {500, R"({"code":0,"data":{}})", "application/json"}, false, "*", false},
    };
    QUser& user = *QUser::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setRoute("/api/mem_profile", c.response);
        user.login("session-1");
        QSignalSpy invalid(&user, &QUser::tokenInvalid);
        ReplyCatcher catcher;
        QSignalSpy replied(&catcher, &ReplyCatcher::replied);
        user.httpGetUserInfo(&catcher, SLOT(onReply(bool, const QValue&, const QString&)));
        ASSERT_TRUE(replied.wait(10000));
        EXPECT_EQ(catcher.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(catcher.data["uid"].asInt(), 7);
        } else if (c.message && std::string(c.message) == "*") {
            EXPECT_FALSE(catcher.message.isEmpty());
        } else if (c.message) {
            EXPECT_EQ(catcher.message.toStdString(), c.message);
        }
        EXPECT_EQ(invalid.count(), c.invalidatesToken ? 1 : 0);
        EXPECT_EQ(user.isLogin(), !c.invalidatesToken);
        if (c.invalidatesToken) {
            EXPECT_TRUE(user.getToken().isEmpty());
        }
    }
}

// Fault: the synchronous form not ending the session on a 403, or reporting
// a failed transfer as success.
TEST_F(Envelope, SynchronousFormSharesTheRules)
{
    QUser& user = *QUser::Instance();
    m_server.setRoute("/api/x",
                      CannedResponse{200, R"({"code":403,"data":{},"msg":"gone"})", "application/json"});
    user.login("session-2");
    QSignalSpy invalid(&user, &QUser::tokenInvalid);
    QValue data;
    QString error;
    EXPECT_FALSE(user.httpMethod("api/x?", {}, data, error));
    EXPECT_EQ(invalid.count(), 1);
    EXPECT_FALSE(user.isLogin());

    m_server.setRoute("/api/x", CannedResponse{502, "bad gateway"});
    EXPECT_FALSE(user.postMethod("api/x?", {}, data, error));
    EXPECT_TRUE(error.contains("502")) << error.toStdString();
}

// Fault: a reply delivered to a receiver that no longer exists.
TEST_F(Envelope, DestroyedReceiverGetsNothing)
{
    m_server.setRoute("/api/mem_profile", CannedResponse{200, R"({"code":0,"data":{}})", "application/json"});
    auto* catcher = new ReplyCatcher;
    QUser::Instance()->httpGetUserInfo(catcher, SLOT(onReply(bool, const QValue&, const QString&)));
    delete catcher;
    ReplyCatcher later;
    QSignalSpy replied(&later, &ReplyCatcher::replied);
    QUser::Instance()->httpGetUserInfo(&later, SLOT(onReply(bool, const QValue&, const QString&)));
    ASSERT_TRUE(replied.wait(10000));
    EXPECT_EQ(m_server.requests("/api/mem_profile").size(), 2u);
}

} // namespace
