// The ad attribution's persistent state: what a QUserHelp sends at
// construction for each stored state, and what the replies leave behind.

#include "AccountTestBase.h"

#include "QUser.h"
#include "QUserHelp.h"

#include <gtest/gtest.h>

#include <optional>

using usertest::AccountTest;

namespace {

const char kClickDevice[] = "CLICKDEVICE0001"; // has an ad click in the server's seed
const QString kQuery = QStringLiteral("GET /api/ocpcRecord");
const QString kReport = QStringLiteral("POST /api/popularize/baidu");

class Attribution : public AccountTest
{
protected:
    // Constructs a helper and collects the requests it causes until
    // `expected` many arrived and everything queued after them was answered.
    QStringList requestsOfConstruction(int expected)
    {
        QUserHelp help;
        QStringList paths;
        waitFor([&] {
            paths += newRequestPaths();
            return paths.size() >= expected;
        });
        drainRequests();
        paths += newRequestPaths();
        return paths;
    }

    static QVariant baidu(const char* key) { return config("baidu", key); }
};

// Fault: the query repeated after it was answered, a report without a click
// identifier or for an unmatched device, a settled state reopened, a failed
// report not retried, attribution run without a product.
TEST_F(Attribution, StateTable)
{
    const struct
    {
        const char* name;
        std::optional<bool> inited, success;
        const char* bdVid; // stored before; nullptr: none
        bool clickDevice;
        bool product;
        QStringList expected;
        bool successAfter;
    } cases[] = {
        {"first run, no click", {}, {}, nullptr, false, true, {kQuery}, true},
        {"first run, matched click", {}, {}, nullptr, true, true, {kQuery, kReport}, true},
        {"matched, report pending", true, false, "bd-123", true, true, {kReport}, true},
        {"matched, no bdVid", true, false, "", true, true, {}, false},
        {"settled", true, true, "bd-123", true, true, {}, true},
        {"settled by a non-match", true, true, nullptr, false, true, {}, true},
        {"report refused", true, false, "bd-other", true, true, {kReport}, false},
        {"no product", {}, {}, nullptr, true, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.inited) {
            setConfig("baidu", "inited", *c.inited);
        }
        if (c.success) {
            setConfig("baidu", "success", *c.success);
        }
        if (c.bdVid) {
            setConfig("baidu", "strategy", "s7");
            setConfig("baidu", "bdVid", c.bdVid);
        }
        if (!c.product) {
            QUser::Instance()->setProduct(QDtaProduct());
        }
        if (c.clickDevice) {
            QUser::Instance()->setData(QString(), kClickDevice);
        }
        EXPECT_EQ(requestsOfConstruction(c.expected.size()), c.expected);
        EXPECT_EQ(baidu("success").toBool(), c.successAfter);
        EXPECT_EQ(baidu("inited").toBool(), c.inited.value_or(c.product));
    }
}

// Fault: the answer of the query not stored, so every later request lacks the
// click identifiers, or the match flag lost.
TEST_F(Attribution, QueryAnswerIsStored)
{
    QUser::Instance()->setData(QString(), kClickDevice);
    EXPECT_EQ(requestsOfConstruction(2), QStringList({kQuery, kReport}));
    EXPECT_EQ(baidu("strategy").toString(), "s7");
    EXPECT_EQ(baidu("bdVid").toString(), "bd-123");
    EXPECT_EQ(baidu("qhclickid").toString(), "qh-9");
    EXPECT_TRUE(baidu("is_match").toBool());
    EXPECT_TRUE(baidu("success").toBool());
}

// Fault: a refused report marked settled, so it was never sent again.
TEST_F(Attribution, RefusedReportRetriedAtNextConstruction)
{
    setConfig("baidu", "inited", true);
    setConfig("baidu", "strategy", "s7");
    setConfig("baidu", "bdVid", "bd-123");
    // Another device: the server finds no click and refuses the report.
    EXPECT_EQ(requestsOfConstruction(1), QStringList({kReport}));
    EXPECT_FALSE(baidu("success").toBool());

    QUser::Instance()->setData(QString(), kClickDevice);
    EXPECT_EQ(requestsOfConstruction(1), QStringList({kReport}));
    EXPECT_TRUE(baidu("success").toBool());
    EXPECT_EQ(requestsOfConstruction(0), QStringList());
}

// Fault: a reply of the wrong shape stored, marking the query answered.
TEST_F(Attribution, MalformedQueryAnswerStoresNothing)
{
    QUser::Instance()->setProduct(QDtaProduct());
    QUserHelp help;
    QValue data(Json::objectValue);
    data["bd_vid"] = QValue(Json::objectValue);
    data["is_match"] = true;
    help.onHttpBaiduOcpcRecord(true, data, QString());
    help.onHttpBaiduOcpcRecord(true, QValue(Json::arrayValue), QString());
    EXPECT_FALSE(baidu("inited").isValid());
    EXPECT_FALSE(baidu("bdVid").isValid());
}

} // namespace
