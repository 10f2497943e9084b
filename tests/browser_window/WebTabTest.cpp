// The tab button: title, clicks and states, close, and favicons from the test
// HTTP server, data URLs and failures.

#include "QWebTab.h"

#include "HttpManager.h"
#include "HttpRequest.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr int kWaitMs = 15000;

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(const QColor& colour, int side = 16)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

std::string str(const QByteArray& bytes)
{
    return bytes.toStdString();
}

const QByteArray kSvg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
                        "height=\"16\" viewBox=\"0 0 16 16\"><rect width=\"16\" height=\"16\" "
                        "fill=\"#0000ff\"/></svg>";

QColor centre(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, const QPoint& local)
{
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, Qt::MouseButton button)
{
    const QPoint inside(widget->width() / 2, widget->height() / 2);
    sendMouse(widget, QEvent::MouseButtonPress, button, inside);
    sendMouse(widget, QEvent::MouseButtonRelease, button, inside);
}

class WebTabTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One worker runs the transfers one after another, so a test can
        // tell when an earlier transfer's answer has been handed back.
        HttpManager::Instance()->start(1);
    }

    static void TearDownTestSuite() { HttpManager::Instance()->stop(); }

    void SetUp() override
    {
        QWebTab::setIconLimits(10, 512 * 1024);
        QWebTab::setSynchronousFetch(false);
        m_ico = encode(filled(Qt::red), "ICO");
        m_png = encode(filled(Qt::green), "PNG");
        ASSERT_FALSE(m_ico.isEmpty());
        ASSERT_FALSE(m_png.isEmpty());
        m_server.setRoute("/favicon.ico", {200, str(m_ico), "image/x-icon"});
        m_server.setRoute("/vnd.ico", {200, str(m_ico), "image/vnd.microsoft.icon"});
        m_server.setRoute("/favicon.png", {200, str(m_png), "image/png"});
        m_server.setRoute("/favicon.svg", {200, str(kSvg), "image/svg+xml"});
        m_server.setRoute("/unlabelled", {200, str(m_png), "application/octet-stream"});
        m_server.setRoute("/page.html", {200, "<html><body>not an icon</body></html>", "text/html"});
        ASSERT_TRUE(m_server.start()) << m_server.errorString();
        m_tab = std::make_unique<QWebTab>();
        m_tab->resize(220, 32);
        m_tab->show();
    }

    void TearDown() override { QWebTab::setSynchronousFetch(false); }

    QString url(const char* path) const { return QString::fromStdString(m_server.url(path)); }

    bool waitForFetch() const
    {
        return QTest::qWaitFor([&] { return !m_tab->isFetchingIcon(); }, kWaitMs);
    }

    // A request of the test's own on the one HTTP worker, queued behind what
    // the tab asked for: once it is back, every earlier answer has reached
    // the tab too.
    bool drainWorker()
    {
        HttpRequest request;
        request.setUrl(url("/page.html"));
        const ReplyPtr reply = request.exec(HttpRequestType::Get, 1);
        bool done = false;
        QObject::connect(reply.get(), &HttpReply::finished, [&done](ReplyPtr) { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }

    static QString dataUrl(const QByteArray& bytes, const char* type)
    {
        return QStringLiteral("data:%1;base64,%2")
            .arg(QLatin1String(type), QString::fromLatin1(bytes.toBase64()));
    }

    testhttp::TestHttpServer m_server;
    std::unique_ptr<QWebTab> m_tab;
    QByteArray m_ico;
    QByteArray m_png;
};

// A new tab is checked, carries the default favicon and the object names the
// style sheet addresses.
TEST_F(WebTabTest, StartsCheckedWithTheDefaultIcon)
{
    EXPECT_TRUE(m_tab->isChecked());
    EXPECT_EQ(m_tab->property("class").toString(), QStringLiteral("tab_checked"));
    EXPECT_FALSE(m_tab->icon().isNull());
    EXPECT_EQ(m_tab->width(), 220);
    EXPECT_NE(m_tab->findChild<QLabel*>(QStringLiteral("labelTabText")), nullptr);
    EXPECT_NE(m_tab->findChild<QPushButton*>(QStringLiteral("btnTabClose")), nullptr);
    EXPECT_TRUE(m_tab->title().isEmpty());
}

// Catches a title that overflows the tab, a missing tool tip for a cut
// title, and a tool tip that a later short title clears.
TEST_F(WebTabTest, LongTitleIsElidedWithToolTip)
{
    auto* label = m_tab->findChild<QLabel*>(QStringLiteral("labelTabText"));
    ASSERT_NE(label, nullptr);
    const QString longTitle = QString(QStringLiteral("一个很长的网页标题 ")).repeated(12);
    m_tab->setTitle(longTitle);
    EXPECT_EQ(m_tab->title(), longTitle);
    EXPECT_NE(label->text(), longTitle);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(label->toolTip(), longTitle);

    m_tab->setTitle(QStringLiteral("短"));
    EXPECT_EQ(label->text(), QStringLiteral("短"));
    EXPECT_EQ(label->toolTip(), longTitle);
}

// Catches clicks that do not check an unchecked tab or signal twice, the
// checked tab signalling again, and the right button counting as a click.
TEST_F(WebTabTest, ClicksTable)
{
    const struct
    {
        const char* name;
        bool checkedBefore;
        Qt::MouseButton button;
        int clicked;
        bool checkedAfter;
    } cases[] = {
        {"left click on an unchecked tab", false, Qt::LeftButton, 1, true},
        {"left click on the checked tab", true, Qt::LeftButton, 0, true},
        {"right click on an unchecked tab", false, Qt::RightButton, 0, false},
        {"right click on the checked tab", true, Qt::RightButton, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_tab->setChecked(c.checkedBefore);
        QSignalSpy clicked(m_tab.get(), &QWebTab::tab_clicked);
        click(m_tab.get(), c.button);
        EXPECT_EQ(clicked.count(), c.clicked);
        EXPECT_EQ(m_tab->isChecked(), c.checkedAfter);
        EXPECT_EQ(m_tab->property("class").toString(),
                  c.checkedAfter ? QStringLiteral("tab_checked") : QStringLiteral("tab"));
    }
}

// A press on the tab, a move off it and a release elsewhere still count.
TEST_F(WebTabTest, PressMoveOffReleaseCountsAsClick)
{
    m_tab->setChecked(false);
    QSignalSpy clicked(m_tab.get(), &QWebTab::tab_clicked);
    sendMouse(m_tab.get(), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(30, 10));
    QMouseEvent move(QEvent::MouseMove, QPoint(500, 300), m_tab->mapToGlobal(QPoint(500, 300)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_tab.get(), &move);
    sendMouse(m_tab.get(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(500, 300));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(m_tab->isChecked());

    // The press is spent: a release without a new press is no click.
    m_tab->setChecked(false);
    sendMouse(m_tab.get(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(30, 10));
    EXPECT_EQ(clicked.count(), 1);
}

// Catches hover changing the checked tab's look, and a stale hover look.
TEST_F(WebTabTest, HoverStates)
{
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    m_tab->setChecked(false);
    QApplication::sendEvent(m_tab.get(), &enter);
    EXPECT_EQ(m_tab->property("class").toString(), QStringLiteral("tab_hover"));
    QApplication::sendEvent(m_tab.get(), &leave);
    EXPECT_EQ(m_tab->property("class").toString(), QStringLiteral("tab"));

    m_tab->setChecked(true);
    QApplication::sendEvent(m_tab.get(), &enter);
    EXPECT_EQ(m_tab->property("class").toString(), QStringLiteral("tab_checked"));
    QApplication::sendEvent(m_tab.get(), &leave);
    EXPECT_EQ(m_tab->property("class").toString(), QStringLiteral("tab_checked"));
}

// The close button closes checked and unchecked tabs alike, without a click
// on the tab itself.
TEST_F(WebTabTest, CloseButtonEmitsTabClose)
{
    auto* close = m_tab->findChild<QPushButton*>(QStringLiteral("btnTabClose"));
    ASSERT_NE(close, nullptr);
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        m_tab->setChecked(checked);
        QSignalSpy closed(m_tab.get(), &QWebTab::tab_close);
        QSignalSpy clicked(m_tab.get(), &QWebTab::tab_clicked);
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(clicked.count(), 0);
    }
}

// Catches favicons decoded by the wrong rule: the server's type once made
// every non-"icon" answer an SVG, so PNG favicons came out blank. Each answer
// is decoded as what it is.
TEST_F(WebTabTest, FaviconsFromTheServerTable)
{
    const struct
    {
        const char* path;
        QColor colour;
        int side;
    } cases[] = {
        {"/favicon.ico", Qt::red, 16},  {"/vnd.ico", Qt::red, 16},      {"/favicon.png", Qt::green, 16},
        {"/favicon.svg", Qt::blue, 32}, {"/unlabelled", Qt::green, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m_tab->setIcons({url(c.path)});
        ASSERT_TRUE(waitForFetch());
        const QPixmap icon = m_tab->icon();
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.width(), c.side);
        EXPECT_EQ(centre(icon), c.colour);
        EXPECT_EQ(m_server.requests(c.path).size(), 1u);
        EXPECT_EQ(m_server.requests(c.path).front().method, "GET");
    }
}

// Data URLs in Base64 and percent-encoded form, and text that is neither an
// HTTP URL nor image data.
TEST_F(WebTabTest, DataUrlsTable)
{
    const QString percentSvg =
        QStringLiteral("data:image/svg+xml,") + QString::fromLatin1(kSvg.toPercentEncoding());
    const struct
    {
        const char* name;
        QString url;
        bool empty;
        QColor colour;
    } cases[] = {
        {"png in Base64", dataUrl(m_png, "image/png"), false, Qt::green},
        {"ico in Base64", dataUrl(m_ico, "image/x-icon"), false, Qt::red},
        {"svg in Base64", dataUrl(kSvg, "image/svg+xml"), false, Qt::blue},
        {"svg percent-encoded", percentSvg, false, Qt::blue},
        {"png named as something else", dataUrl(m_png, "image/gif"), false, Qt::green},
        {"bare Base64", QString::fromLatin1(m_png.toBase64()), false, Qt::green},
        {"neither a URL nor data", QStringLiteral("ftp://example.invalid/favicon.ico"), true, {}},
        {"not an image", dataUrl("plain words", "text/plain"), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_tab->setIcons({c.url, url("/favicon.svg")});
        EXPECT_FALSE(m_tab->isFetchingIcon()) << "only the first URL counts";
        EXPECT_EQ(m_tab->icon().isNull(), c.empty);
        if (!c.empty) {
            EXPECT_EQ(centre(m_tab->icon()), c.colour);
        }
    }
    EXPECT_TRUE(m_server.requests("/favicon.svg").empty());
}

// An empty list changes nothing.
TEST_F(WebTabTest, EmptyListKeepsTheIcon)
{
    m_tab->setIcons({dataUrl(m_png, "image/png")});
    m_tab->setIcons({});
    EXPECT_EQ(centre(m_tab->icon()), QColor(Qt::green));
}

// Catches a failed download replacing the icon: a refused connection, a body
// over the size limit (announced or not) and a transfer over the time limit
// all leave the icon as it was.
TEST_F(WebTabTest, FailedDownloadsKeepTheIcon)
{
    testhttp::TestHttpServer closed;
    ASSERT_TRUE(closed.start());
    const QString refused = QString::fromStdString(closed.url("/favicon.ico"));
    closed.stop();

    const QByteArray big = encode(filled(Qt::red, 400), "BMP");
    m_server.setRoute("/big.bmp", {200, str(big), "image/bmp"});
    testhttp::CannedResponse stalled(200, str(m_ico), "image/x-icon");
    stalled.stallAfter = 0;
    m_server.setRoute("/stalled.ico", stalled);

    QWebTab::setIconLimits(1, 64 * 1024);
    ASSERT_GT(big.size(), 64 * 1024);
    const QString urls[] = {refused, url("/big.bmp"), url("/stalled.ico")};
    for (const QString& address : urls) {
        SCOPED_TRACE(address.toStdString());
        m_tab->setIcons({dataUrl(m_png, "image/png")});
        m_tab->setIcons({address});
        EXPECT_TRUE(m_tab->isFetchingIcon());
        ASSERT_TRUE(waitForFetch());
        EXPECT_EQ(centre(m_tab->icon()), QColor(Qt::green));
    }
    m_server.releaseStalls();
}

// Catches the last download to finish winning: an answer for an earlier
// favicon URL that arrives after the page has moved on (here to a data URL)
// must not replace the current icon.
TEST_F(WebTabTest, StaleSlowReplyDoesNotOverwrite)
{
    testhttp::CannedResponse slow(200, str(m_ico), "image/x-icon");
    slow.stallAfter = 0;
    m_server.setRoute("/slow.ico", slow);

    m_tab->setIcons({url("/slow.ico")});
    // The request reaches the worker once the event loop has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_server.requests("/slow.ico").empty(); }, kWaitMs));
    m_tab->setIcons({dataUrl(m_png, "image/png")});
    EXPECT_FALSE(m_tab->isFetchingIcon());
    m_server.releaseStalls();
    ASSERT_TRUE(drainWorker());
    QCoreApplication::processEvents();
    EXPECT_EQ(centre(m_tab->icon()), QColor(Qt::green));
}

// The same when the newer favicon is downloaded as well: only its answer
// counts, whichever arrives last.
TEST_F(WebTabTest, OnlyTheLatestDownloadCounts)
{
    testhttp::CannedResponse slow(200, str(m_ico), "image/x-icon");
    slow.stallAfter = 0;
    m_server.setRoute("/slow.ico", slow);

    m_tab->setIcons({url("/slow.ico")});
    // The request reaches the worker once the event loop has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_server.requests("/slow.ico").empty(); }, kWaitMs));
    m_tab->setIcons({url("/favicon.png")});
    m_server.releaseStalls();
    ASSERT_TRUE(waitForFetch());
    ASSERT_TRUE(drainWorker());
    QCoreApplication::processEvents();
    EXPECT_EQ(centre(m_tab->icon()), QColor(Qt::green));
}

// Catches a reply that finished before the tab connected to it being lost:
// a transfer run on the calling thread is over when exec() returns, so its
// finished() went out before anyone listened.
TEST_F(WebTabTest, ReplyFinishedBeforeConnectingIsApplied)
{
    QWebTab::setSynchronousFetch(true);
    m_tab->setIcons({url("/favicon.png")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_tab->isFetchingIcon(); }, kWaitMs));
    EXPECT_EQ(centre(m_tab->icon()), QColor(Qt::green));
    EXPECT_EQ(m_tab->icon().width(), 16);
}

// ... and such a reply, still waiting to be handed in when the page moves
// on, is not applied afterwards.
TEST_F(WebTabTest, FinishedButStaleReplyIsDropped)
{
    QWebTab::setSynchronousFetch(true);
    m_tab->setIcons({url("/favicon.ico")});
    m_tab->setIcons({dataUrl(m_png, "image/png")});
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(centre(m_tab->icon()), QColor(Qt::green));
    EXPECT_EQ(m_server.requests("/favicon.ico").size(), 1u);
}

// Pictures too large to be favicons are not decoded, whatever their bytes.
TEST_F(WebTabTest, DecodeIconRefusesHugePictures)
{
    EXPECT_TRUE(
        QWebTab::decodeIcon(encode(filled(Qt::red, 2048), "PNG"), QStringLiteral("image/png")).isNull());
    EXPECT_FALSE(
        QWebTab::decodeIcon(encode(filled(Qt::red, 256), "PNG"), QStringLiteral("image/png")).isNull());
    EXPECT_TRUE(QWebTab::decodeIcon(QByteArray(), QStringLiteral("image/png")).isNull());
    EXPECT_TRUE(QWebTab::decodeIcon("<svg broken", QStringLiteral("image/svg+xml")).isNull());
}

} // namespace
