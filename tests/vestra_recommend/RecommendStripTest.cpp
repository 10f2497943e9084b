// QRecommendWidget and QRecommendItem: the strip built from the web API's
// reply, and what a click on a name does.

#include "QRecommendItem.h"
#include "QRecommendWidget.h"
#include "RecommendButton.h"
#include "RecommendFakes.h"

#include "JsonUtil.h"
#include "ModalHelper.h"
#include "TestEnv.h"

#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

using namespace recommendtest;

namespace {

// Takes the URLs that the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Every scheme that the desktop could be handed, so nothing reaches it.
    static constexpr const char* kSchemes[] = {"http", "https", "file", "ssh", "smb", "javascript", ""};

    UrlCatcher()
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

Json::Value product(const char* name, const char* softId, int downMode)
{
    Json::Value item(Json::objectValue);
    item["id"] = 1;
    item["name"] = name;
    item["soft_identity"] = softId;
    item["url"] = "https://example.com/home";
    item["exe_download"] = std::string("https://example.com/download/") + softId;
    item["hint"] = "提示";
    item["status"] = 1;
    item["down_mode"] = downMode;
    return item;
}

Json::Value productsOf(std::initializer_list<Json::Value> items)
{
    Json::Value products(Json::arrayValue);
    for (const Json::Value& item : items) {
        products.append(item);
    }
    Json::Value data(Json::objectValue);
    data["products"] = products;
    return data;
}

QList<QFrame*> separators(QWidget* strip)
{
    QList<QFrame*> lines;
    for (QFrame* frame : strip->findChildren<QFrame*>()) {
        if (frame->frameShape() == QFrame::VLine) {
            lines << frame;
        }
    }
    return lines;
}

void click(QRecommendItem* item, Qt::MouseButton release = Qt::LeftButton)
{
    QWidget* top = item->findChild<QWidget*>("frameRecommendTop");
    ASSERT_NE(top, nullptr);
    QTest::mousePress(top, Qt::LeftButton);
    QTest::mouseRelease(top, release);
}

class RecommendStrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        jsonx::registerMetaType();
        QRecommendWidget::setRecommendQuery([this](const QObject* receiver, const char* slot) {
            m_receivers.push_back(const_cast<QObject*>(receiver));
            m_slot = slot;
        });
        QAppImpl::setVersionQuery(
            [this](const std::map<QString, QString>& params, const QObject* receiver, const char* slot) {
                m_queries.push_back(Query{params, const_cast<QObject*>(receiver), QByteArray(slot)});
            });
        m_launches = std::make_shared<LaunchRecord>();
        QAppImpl::setLauncherFactory(
            [record = m_launches] { return std::make_unique<FakeLauncher>(record); });
    }

    void TearDown() override
    {
        QRecommendWidget::setRecommendQuery({});
        QAppImpl::setVersionQuery({});
        QAppImpl::setLauncherFactory({});
    }

    // A strip in a fresh host, after its request went out.
    QRecommendWidget* makeStrip(QWidget& host)
    {
        auto* strip = new QRecommendWidget(&host);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_receivers.empty(); }, 5000));
        EXPECT_EQ(m_receivers.back(), strip);
        return strip;
    }

    std::vector<QPointer<QObject>> m_receivers;
    QByteArray m_slot;
    std::vector<Query> m_queries;
    std::shared_ptr<LaunchRecord> m_launches;
};

// Fault: items without separators between them, a separator too many, or
// a strip left hidden although it has something to show.
TEST_F(RecommendStrip, ThreeProductsGiveThreeItemsAndTwoLines)
{
    QWidget host;
    QRecommendWidget* strip = makeStrip(host);
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(host.layout()->indexOf(strip), 0);
    EXPECT_GE(strip->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(m_slot.constData() + 1)), 0);

    strip->onHttpGetRecommendProduct(
        true,
        productsOf({product("Lumio PDF", "lumio_pdf", 1), product("Carvo Zip", "carvo_zip", 0),
                    product("Nimbra Player", "nimbra_player", 1)}),
        QString());
    const QList<QRecommendItem*> items = strip->findChildren<QRecommendItem*>();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(separators(strip).size(), 2);
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->findChild<QLabel*>("labelRecommendText")->text(), QStringLiteral("产品推荐："));
    QStringList names;
    for (QRecommendItem* item : items) {
        names << item->findChild<QLabel*>("labelName")->text();
        EXPECT_TRUE(item->findChild<QWidget*>("frameRecommendBottom")->isHidden());
    }
    EXPECT_EQ(names, (QStringList{"Lumio PDF", "Carvo Zip", "Nimbra Player"}));
    EXPECT_EQ(items[0]->findChild<QLabel*>("labelName")->toolTip(), QStringLiteral("提示"));

    items[1]->onProgress(60, 100);
    host.resize(host.sizeHint().width(), 42);
    host.show();
    QApplication::processEvents();
    const QString path = testenv::artifactsDir() + "/recommend_strip.png";
    EXPECT_TRUE(host.grab().save(path));
}

struct HiddenCase
{
    const char* name;
    bool ok;
    const char* data;
};

class StripStaysHidden : public RecommendStrip, public ::testing::WithParamInterface<HiddenCase>
{
};

// Fault: an empty or failed reply shown as an empty strip; a bad element
// crashing the strip.
TEST_P(StripStaysHidden, WithoutUsableProducts)
{
    QWidget host;
    QRecommendWidget* strip = makeStrip(host);
    Json::Value data;
    ASSERT_TRUE(jsonx::parse(QByteArray(GetParam().data), data));
    replyTo(strip, m_slot.constData(), GetParam().ok, data, "失败");
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_TRUE(strip->isHidden());
    EXPECT_TRUE(strip->findChildren<QRecommendItem*>().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Strip, StripStaysHidden,
    ::testing::Values(HiddenCase{"failure", false, R"({"products":[{"name":"A","soft_identity":"a"}]})"},
                      HiddenCase{"empty", true, R"({"products":[]})"}, HiddenCase{"missing", true, R"({})"},
                      HiddenCase{"notArray", true, R"({"products":{"name":"A"}})"},
                      HiddenCase{"notObject", true, R"([1])"},
                      HiddenCase{"onlyBad", true,
                                 R"({"products":[{"name":["A"]},{"name":"B","soft_identity":"../b"}]})"}),
    [](const ::testing::TestParamInfo<HiddenCase>& param) { return std::string(param.param.name); });

// Fault: one unusable element hiding the whole strip or leaving a dangling separator.
TEST_F(RecommendStrip, BadElementsAreSkipped)
{
    QWidget host;
    QRecommendWidget* strip = makeStrip(host);
    Json::Value data = productsOf({product("A", "a", 1), product("B", "b/..", 0), product("C", "c", 0)});
    data["products"].insert(0, Json::Value("not a product"));
    data["products"][2]["id"] = "seven";
    strip->onHttpGetRecommendProduct(true, data, QString());
    const QList<QRecommendItem*> items = strip->findChildren<QRecommendItem*>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->getRecommend().getName(), "A");
    EXPECT_EQ(items[1]->getRecommend().getName(), "C");
    EXPECT_EQ(separators(strip).size(), 1);
    EXPECT_FALSE(strip->isHidden());
}

// Fault: a strip destroyed before its request still asks (and later calls
// into a dead object).
TEST_F(RecommendStrip, DestroyedStripSendsNoRequest)
{
    {
        QWidget host;
        new QRecommendWidget(&host);
    }
    QTest::qWait(200);
    EXPECT_TRUE(m_receivers.empty());
}

// Fault: a download-mode item starting a job, or opening the page only once.
TEST_F(RecommendStrip, DownModeOpensTheDownloadPage)
{
    UrlCatcher catcher;
    QDtaRecommend record;
    record.setName("Lumio PDF");
    record.setSoftIdentity("lumio_pdf");
    record.setExeDownload("https://example.com/download/lumio_pdf");
    record.setDownMode(true);
    QRecommendItem item(record, nullptr);
    click(&item);
    click(&item);
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl("https://example.com/download/lumio_pdf"),
                                         QUrl("https://example.com/download/lumio_pdf")}));
    EXPECT_FALSE(item.isBusy());
    EXPECT_TRUE(m_queries.empty());
    EXPECT_TRUE(item.findChild<QWidget*>("frameRecommendBottom")->isHidden());
}

// Fault: a download-mode address of any scheme handed to the desktop, which
// opens local files, runs .desktop launchers and starts ssh: or smb: sessions.
TEST_F(RecommendStrip, DownModeOpensOnlyWebPages)
{
    const char* const addresses[] = {
        "file:///etc/passwd",
        "file:///usr/share/applications/evil.desktop",
        "/home/user/.local/share/applications/evil.desktop",
        "evil.desktop",
        "ssh://attacker.example/",
        "smb://attacker.example/share",
        "javascript:alert(1)",
        "http:no-host",
        "",
    };
    for (const char* address : addresses) {
        UrlCatcher catcher;
        QDtaRecommend record;
        record.setName("Lumio PDF");
        record.setSoftIdentity("lumio_pdf");
        record.setExeDownload(address);
        record.setDownMode(true);
        QRecommendItem item(record, nullptr);
        click(&item);
        EXPECT_TRUE(catcher.urls.isEmpty()) << address;
        EXPECT_FALSE(item.isBusy()) << address;
    }
    EXPECT_TRUE(m_queries.empty()) << "no job either";
}

// Fault: clicks on a busy item starting more jobs; an item that stays busy
// after its job's end; a right-button release taken for a click.
TEST_F(RecommendStrip, BusyItemIgnoresClicks)
{
    QDtaRecommend record;
    record.setName("Carvo Zip");
    record.setSoftIdentity("carvo_zip");
    QRecommendItem item(record, nullptr);

    click(&item, Qt::RightButton);
    EXPECT_TRUE(m_queries.empty());
    EXPECT_FALSE(item.isBusy());

    click(&item);
    ASSERT_EQ(m_queries.size(), 1u);
    EXPECT_TRUE(item.isBusy());
    click(&item);
    EXPECT_EQ(m_queries.size(), 1u);

    // The failed query ends the job with an error box; the item is free again.
    ModalHelper helper(ModalHelper::click("btnOk"));
    replyTo(m_queries[0].receiver, m_queries[0].slot, false, Json::Value(), "失败");
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.answered() && !item.isBusy(); }, 10000));
    click(&item);
    EXPECT_EQ(m_queries.size(), 2u);
    EXPECT_TRUE(item.isBusy());
}

// Fault: the error box opened inside the job's own signal and the item read
// after the box closed, so an item destroyed while its box is open freed the
// job in the middle of its call and was written to after its end.
TEST_F(RecommendStrip, ItemDestroyedWhileItsErrorBoxIsOpen)
{
    QDtaRecommend record;
    record.setName("Carvo Zip");
    record.setSoftIdentity("carvo_zip");
    auto* item = new QRecommendItem(record, nullptr);
    const QPointer<QRecommendItem> guard(item);
    click(item);
    ASSERT_EQ(m_queries.size(), 1u);

    const ModalHelper::Action answer = ModalHelper::click("btnOk");
    ModalHelper helper([item, answer](QWidget* modal) {
        delete item;
        answer(modal);
    });
    replyTo(m_queries[0].receiver, m_queries[0].slot, false, Json::Value(), "失败");
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.answered() && guard.isNull(); }, 10000));
    // What the job had queued for itself must find nothing left to run.
    QTest::qWait(50);
}

// Fault: percentages computed in 32 bits, by floating point, or divided by zero.
TEST_F(RecommendStrip, ProgressShowsThePercentage)
{
    QDtaRecommend record;
    record.setName("Carvo Zip");
    QRecommendItem item(record, nullptr);
    auto* bar = item.findChild<QProgressBar*>("progressBar");
    QWidget* bottom = item.findChild<QWidget*>("frameRecommendBottom");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bottom->isHidden());

    const struct
    {
        qlonglong received;
        qlonglong total;
        int percent;
    } cases[] = {{50, 200, 25}, {0, 0, 0}, {5, -1, 0}, {199, 200, 99}, {3000000000LL, 6000000000LL, 50},
                 {7, 7, 100}};
    for (const auto& c : cases) {
        item.onProgress(c.received, c.total);
        EXPECT_EQ(bar->value(), c.percent) << c.received << "/" << c.total;
    }
    EXPECT_FALSE(bottom->isHidden());
    item.onFinished(nullptr);
    EXPECT_TRUE(bottom->isHidden());
}

// Fault: the recommendation button not reaching the job manager; the line
// not the short vertical separator.
TEST_F(RecommendStrip, ButtonAndLineHelpers)
{
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    Vestra::addRecommendButton("nimbra_player", "Nimbra", &host, layout);
    Vestra::addRecommendLine(&host, layout);
    ASSERT_EQ(layout->count(), 2);
    auto* button = qobject_cast<QPushButton*>(layout->itemAt(0)->widget());
    auto* line = qobject_cast<QFrame*>(layout->itemAt(1)->widget());
    ASSERT_NE(button, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(button->text(), "Nimbra");
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(line->frameShape(), QFrame::VLine);
    EXPECT_EQ(line->size(), QSize(1, 14));

    button->click();
    ASSERT_EQ(m_queries.size(), 1u);
    EXPECT_EQ(m_queries[0].params.at("soft_id"), "nimbra_player");
    replyTo(m_queries[0].receiver, m_queries[0].slot, false, Json::Value(), "失败");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_queries[0].receiver.isNull(); }, 10000));
}

} // namespace

#include "RecommendStripTest.moc"
