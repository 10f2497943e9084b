// QUser::online(): the daily report reaches the account web API once per
// local day, with the values the server checks.

#include "CGlobal.h"
#include "HRequest.h"
#include "QHttpClient.h"
#include "QUser.h"

#include "AccountProtocol.h"
#include "TestHttpServer.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using testhttp::CannedResponse;
using testhttp::TestHttpServer;

namespace {

const char kPath[] = "/api/report/online";

qint64 localNoon(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0)).toSecsSinceEpoch();
}

class OnlineReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each case starts without a day mark.
        CGlobal::load("AccountOnline");
        const QString config = CGlobal::getConfigPath();
        CGlobal::release();
        QFile::remove(config);
        CGlobal::load("AccountOnline");
        ASSERT_TRUE(m_server.start()) << m_server.errorString();
        m_server.setRoute(kPath, CannedResponse{200, R"({"code":0,"data":{},"msg":""})", "application/json"});
        QUser::setServiceSettings(QString::fromStdString(m_server.baseUrl()),
                                  QString::fromStdString(TestHttpServer::caCertificatePath()));
        // One worker: requests arrive in the order they were made.
        QHttpClient::Instance()->start(1);
        QUser::Instance()->setClock([this] { return m_now; });
    }

    void TearDown() override
    {
        QHttpClient::Instance()->close();
        QUser::Instance()->setClock({});
        QUser::setServiceSettings(QString(), QString());
        CGlobal::release();
    }

    // Calls online() as if it were `now`.
    void reportAt(qint64 now)
    {
        m_now = now;
        QUser::Instance()->online();
    }

    size_t waitForReports(size_t count)
    {
        m_server.waitForRequests(count, std::chrono::seconds(10));
        return m_server.requests(kPath).size();
    }

    TestHttpServer m_server{testhttp::Scheme::Https};
    qint64 m_now = 0;
};

// Fault: the day not marked, a report per call, no report on the next day,
// a report when the stored mark lies ahead, a report without a product.
TEST_F(OnlineReport, OncePerLocalDay)
{
    QUser& user = *QUser::Instance();
    user.setProduct(QDtaProduct());
    reportAt(localNoon(2030, 5, 1));

    user.setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0"));
    reportAt(localNoon(2030, 5, 1));
    ASSERT_EQ(waitForReports(1), 1u);

    reportAt(localNoon(2030, 5, 1) + 3600);          // same day
    reportAt(localNoon(2030, 4, 30));                // the mark lies ahead
    reportAt(localNoon(2030, 5, 2) - 12 * 3600 + 1); // just after midnight
    ASSERT_EQ(waitForReports(2), 2u);
    reportAt(localNoon(2030, 5, 2) + 11 * 3600); // late the same day
    reportAt(localNoon(2030, 5, 3));
    ASSERT_EQ(waitForReports(3), 3u);
    EXPECT_EQ(m_server.requests(kPath).size(), 3u);
}

// Fault: the report sent with a body or the wrong method, without the
// values the server verifies, or with headers the server cannot check.
TEST_F(OnlineReport, CarriesWhatTheServerChecks)
{
    QUser& user = *QUser::Instance();
    user.setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0"));
    reportAt(localNoon(2031, 1, 10));
    ASSERT_EQ(waitForReports(1), 1u);

    const testhttp::RecordedRequest request = m_server.requests(kPath).front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.body.empty());
    const QUrlQuery query(QString::fromStdString(request.query));
    EXPECT_EQ(query.queryItemValue("curr_ver"), "3.1.0");
    EXPECT_EQ(query.queryItemValue("soft_id"), "torvane_win");
    EXPECT_EQ(query.queryItemValue("source_soft_id"), "torvane_win");
    EXPECT_EQ(query.queryItemValue("mac_code"), user.getMacCode());
    EXPECT_EQ(query.queryItemValue("device_code"), user.getDeviceCode());
    EXPECT_EQ(query.queryItemValue("api_version"), "2");
    EXPECT_EQ(query.queryItemValue("os"), "1");
    EXPECT_TRUE(query.hasQueryItem("token"));
    EXPECT_TRUE(proto::verifyEkey(query.queryItemValue("ekey").toStdString()));
    EXPECT_TRUE(proto::verifyAccessToken(request.header("accessToken"), user.getMacCode().toStdString()));
    EXPECT_EQ(request.header("soft"), "torvane_win");
    EXPECT_EQ(request.header("version"), "3.1.0");
    EXPECT_EQ(request.header("os"), "win");
}

// Fault: a 403 on the report leaving the session logged in, or not said.
TEST_F(OnlineReport, RejectedTokenEndsTheSession)
{
    m_server.setRoute(kPath,
                      CannedResponse{200, R"({"code":403,"data":{},"msg":"token"})", "application/json"});
    QUser& user = *QUser::Instance();
    user.setProduct(QDtaProduct(AppTypeTorvane, "torvane_win", "Torvane", "3.1.0"));
    user.login("session-token");
    QSignalSpy invalid(&user, &QUser::tokenInvalid);
    reportAt(localNoon(2032, 2, 2));
    ASSERT_TRUE(invalid.wait(10000));
    EXPECT_EQ(invalid.count(), 1);
    EXPECT_FALSE(user.isLogin());
    EXPECT_EQ(QUrlQuery(QString::fromStdString(m_server.lastRequest().query)).queryItemValue("token"),
              "session-token");
}

// Fault: the service address taken unchecked, or without its final '/'.
TEST(ServiceSettings, BaseUrl)
{
    const struct
    {
        const char* value;
        const char* expected;
    } cases[] = {
        {"", "https://api.torvane.net/"},
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/"},
        {"https://example.test/v2", "https://example.test/v2/"},
        {"ftp://example.test/", "https://api.torvane.net/"},
        {"not a url", "https://api.torvane.net/"},
        {"https://example.test/?a=1", "https://api.torvane.net/"},
    };
    for (const auto& c : cases) {
        QUser::setServiceSettings(c.value, "/ca.pem");
        EXPECT_EQ(QUser::serviceBaseUrl(), c.expected) << c.value;
        EXPECT_EQ(QUser::serviceCaFile(), "/ca.pem");
    }
    QUser::setServiceSettings(QString(), QString());
    EXPECT_TRUE(QUser::serviceCaFile().isEmpty());
}

} // namespace
