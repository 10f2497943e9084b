// The browser window end to end under Xvfb: a fake repair tool sends "url:"
// messages over the real link, pages come from the test HTTP server with
// their favicons, and a favourite is opened from the favourites popup.

#include "WindowTestSupport.h"
#include "ui_QMainWidget.h"

#include "QCollectItem.h"
#include "QCollectWidget.h"
#include "QHistoryDatabase.h"
#include "QKernelManager.h"
#include "QWebPage.h"
#include "QWebTab.h"

#include "HttpManager.h"
#include "LocalSocket.h"
#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using windowtest::kWaitMs;

// Paints a filled circle inset 2 px on a transparent 32 x 32 image and encodes it in format, so
// the icon's centre pixel is exactly colour, which the end-to-end test compares.
QByteArray badge(const QColor& colour, const char* format)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

std::string pageHtml(const std::string& title, const std::string& icon, const std::string& colour)
{
    // The title is used as both document title and heading; the strings are spliced in unescaped.
    return "<html><head><meta charset=\"utf-8\"><title>" + title + "</title><link rel=\"icon\" href=\"" +
           icon + "\"></head><body style=\"font-family:sans-serif;background:" + colour +
           "\"><h1 style=\"margin:40px\">" + title + "</h1></body></html>";
}

class EndToEndTest : public ::testing::Test
{
protected:
    // One HttpManager serves the whole suite: started before the first test, stopped after the
    // last.
    static void SetUpTestSuite() { HttpManager::Instance()->start(5); }
    static void TearDownTestSuite() { HttpManager::Instance()->stop(); }

    void SetUp() override
    {
        // Each favicon route serves a badge of its own colour, and the three differ in format and
        // content type (ICO as image/x-icon, PNG, ICO as image/vnd.microsoft.icon); the page
        // routes link to them.
        m_server.setRoute("/flash.ico", {200, badge(QColor("#e53935"), "ICO").toStdString(), "image/x-icon"});
        m_server.setRoute("/games.png", {200, badge(QColor("#43a047"), "PNG").toStdString(), "image/png"});
        m_server.setRoute("/movies.ico",
                          {200, badge(QColor("#2f80ed"), "ICO").toStdString(), "image/vnd.microsoft.icon"});
        m_server.setRoute("/flash", {200, pageHtml("Flash 动画合集", "/flash.ico", "#fff8e1"), "text/html"});
        m_server.setRoute("/games",
                          {200, pageHtml("小游戏大全 - 在线畅玩", "/games.png", "#e8f5e9"), "text/html"});
        m_server.setRoute("/movies", {200, pageHtml("Movies", "/movies.ico", "#e3f2fd"), "text/html"});
        // Started only after every route is set.
        ASSERT_TRUE(m_server.start()) << m_server.errorString();
        windowtest::prepareBrowser(url("/flash"));

        // The repair tool's end of the link, under a name of this test's own.
        m_linkName = QStringLiteral("torvane_browser-") + QUuid::createUuid().toString(QUuid::Id128);
        // The UUID in Id128 form, 32 hex digits without braces, keeps each test's link name
        // unique.
        m_link = std::make_unique<plat::LocalServer>();
        ASSERT_TRUE(m_link->listenPrivate(m_linkName));
        // Releases the kernel manager first so the instance that connects is a fresh one given
        // this test's name.
        QKernelManager::release();
        QKernelManager::instance()->setServerName(m_linkName);
        ASSERT_TRUE(QKernelManager::instance()->connectServer());
        // Waits until the browser side has connected; the accepted socket is the peer that send
        // writes to.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_link->hasPendingConnections(); }, kWaitMs));
        m_peer = m_link->nextPendingConnection();
        ASSERT_NE(m_peer, nullptr);
    }

    void TearDown() override
    {
        // The window goes first, and deferred deletes are flushed so objects it left to
        // deleteLater are gone before the kernel manager is released and the link closed.
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QKernelManager::release();
        if (m_link) {
            m_link->close();
        }
        // Removes the file behind this test's local server name.
        QFile::remove(plat::localServerPath(m_linkName));
    }

    QString url(const char* path) const { return QString::fromStdString(m_server.url(path)); }

    void send(const QString& message)
    {
        // Each message is UTF-8 ending in a newline; flush writes it at once instead of waiting
        // for the event loop.
        m_peer->write((message + QLatin1Char('\n')).toUtf8());
        m_peer->flush();
    }

    bool waitForTitle(QWebPage* page, const QString& title) const
    {
        // A page may not have a tab yet, so the tab is checked on every poll.
        return QTest::qWaitFor([&] { return page->tab() && page->tab()->title() == title; }, kWaitMs);
    }

    QString m_linkName;
    testhttp::TestHttpServer m_server;
    std::unique_ptr<plat::LocalServer> m_link;
    QLocalSocket* m_peer = nullptr;
    std::unique_ptr<QMainWidget> m_window;
};

// Three "url:" messages open three tabs in the order they were sent, each
// with its page's title and favicon; a page collected in one
// tab is listed in the favourites popup and opens in a new tab from there.
TEST_F(EndToEndTest, LinkMessagesOpenTabsAndFavouritesOpenAgain)
{
    m_window = windowtest::makeWindow({QStringLiteral("Ambrel"), QStringLiteral("no-tab")});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    Ui::QMainWidgetClass* ui = m_window->form();
    // Clears a favourite left by an earlier run, so isCollected below proves this test's click.
    QHistoryDatabase::instance()->removeCollect(url("/games"));

    send(QStringLiteral("url:") + url("/flash"));
    // The upper-case prefix still opens a tab, since three pages are awaited.
    send(QStringLiteral("URL:") + url("/games"));
    send(QStringLiteral("url:") + url("/movies"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->pages().size() == 3; }, kWaitMs));
    const QList<QWebPage*> pages = m_window->pages();
    const QStringList expected = {url("/flash"), url("/games"), url("/movies")};
    const QStringList titles = {QStringLiteral("Flash 动画合集"), QStringLiteral("小游戏大全 - 在线畅玩"),
                                QStringLiteral("Movies")};
    const QColor colours[] = {QColor("#e53935"), QColor("#43a047"), QColor("#2f80ed")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(waitForTitle(pages.at(i), titles.at(i)));
        EXPECT_EQ(pages.at(i)->url(), expected.at(i));
        // The tab's position in the tab row matches the order the messages were sent.
        EXPECT_EQ(ui->hLayoutTabs->indexOf(pages.at(i)->tab()), i);
        // Favicons arrive asynchronously, so the centre pixel of the tab icon is polled until it
        // has the badge's colour.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QImage icon = pages.at(i)->tab()->icon().toImage();
                return !icon.isNull() && icon.pixelColor(icon.width() / 2, icon.height() / 2) == colours[i];
            },
            kWaitMs));
    }
    // The page from the last message is current.
    EXPECT_EQ(m_window->currentPage(), pages.at(2));
    EXPECT_TRUE(m_window->isVisible());
    windowtest::expectTabsSideBySide(m_window.get());

    // Collect the second page, then open it again from the popup.
    QTest::mouseClick(pages.at(1)->tab(), Qt::LeftButton, {}, QPoint(40, 10));
    // The click at (40, 10) inside the tab makes its page current.
    ASSERT_EQ(m_window->currentPage(), pages.at(1));
    QTest::mouseClick(ui->btnCollect, Qt::LeftButton);
    ASSERT_TRUE(QHistoryDatabase::instance()->isCollected(url("/games")));

    // The window as a reviewer sees it: three tabs, the second one current
    // and collected.
    QCoreApplication::processEvents();
    // A short wait lets pending painting finish before the screen is grabbed.
    QTest::qWait(300);
    const QPixmap shot = m_window->screen()->grabWindow(m_window->winId());
    ASSERT_FALSE(shot.isNull());
    const QString artifacts = testenv::artifactsDir();
    ASSERT_TRUE(QDir().mkpath(artifacts));
    EXPECT_TRUE(shot.save(artifacts + QStringLiteral("/browser_window_tabs.png")));

    // Switching to the first tab means the favourite must come from the popup and open as a new
    // tab, not as the current one.
    QTest::mouseClick(pages.at(0)->tab(), Qt::LeftButton, {}, QPoint(40, 10));
    QTest::mouseClick(ui->btnHistory, Qt::LeftButton);
    QCollectWidget* popup = m_window->collectWidget();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, kWaitMs));
    QCollectItem* favourite = nullptr;
    // If several items match, the last one found is used.
    for (QCollectItem* item : popup->findChildren<QCollectItem*>()) {
        if (item->url() == url("/games")) {
            favourite = item;
        }
    }
    ASSERT_NE(favourite, nullptr);
    EXPECT_EQ(favourite->title(), titles.at(1));
    QTest::mouseClick(favourite, Qt::LeftButton);
    // Checked without waiting: clicking the item has added the tab by the time mouseClick returns.
    ASSERT_EQ(m_window->pages().size(), 4);
    QWebPage* reopened = m_window->currentPage();
    EXPECT_EQ(reopened, m_window->pages().last());
    EXPECT_EQ(reopened->url(), url("/games"));
    EXPECT_TRUE(waitForTitle(reopened, titles.at(1)));
    // The collect button is checked because the reopened page is a favourite.
    EXPECT_TRUE(ui->btnCollect->isChecked());
}

// Catches addresses typed without a scheme (a site tile's address as the
// user entered it) that open a blank tab.
TEST_F(EndToEndTest, LinkMessagesWithoutASchemeAreFixedUp)
{
    m_window = windowtest::makeWindow({QStringLiteral("Ambrel"), QStringLiteral("no-tab")});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    // Host and port with no scheme, once with a path and once bare.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
    send(QStringLiteral("url:") + host + QStringLiteral("/games"));
    send(QStringLiteral("url:") + host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->pages().size() == 2; }, kWaitMs));
    QWebPage* games = m_window->pages().at(0);
    EXPECT_TRUE(waitForTitle(games, QStringLiteral("小游戏大全 - 在线畅玩")));
    EXPECT_EQ(games->url(), url("/games"));
    // A bare host is completed to the server's root URL.
    EXPECT_EQ(m_window->pages().at(1)->url(), url("/"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_server.requests("/").empty(); }, kWaitMs))
        << "a bare host opens its front page";
}

// Link messages that are not "url:" messages open nothing.
TEST_F(EndToEndTest, OtherMessagesOpenNothing)
{
    m_window = windowtest::makeWindow({QStringLiteral("Ambrel"), QStringLiteral("no-tab")});
    // An unknown prefix and a prefix not at the start are both ignored; the url: message sent last
    // marks that the earlier two have been handled.
    send(QStringLiteral("open:") + url("/flash"));
    send(QStringLiteral(":url:") + url("/flash"));
    send(QStringLiteral("url:") + url("/games"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->pages().isEmpty(); }, kWaitMs));
    // One more event pass, so a late page from the first two messages would show in the count.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_window->pages().size(), 1);
    EXPECT_EQ(m_window->pages().first()->url(), url("/games"));
}

} // namespace
