// The main window with real tab pages (web engine under Xvfb) against the
// test HTTP server: tabs, the address field, the buttons and favourites.

#include "WindowTestSupport.h"
#include "ui_QMainWidget.h"

#include "QCollectItem.h"
#include "QCollectWidget.h"
#include "QHistoryDatabase.h"
#include "QWebPage.h"
#include "QWebTab.h"

#include "HttpManager.h"
#include "QGlobalSettings.h"
#include "TestHttpServer.h"
#include "logger.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using windowtest::kWaitMs;

class MainWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { HttpManager::Instance()->start(5); }
    static void TearDownTestSuite() { HttpManager::Instance()->stop(); }

    void SetUp() override
    {
        for (const char* name : {"start", "a", "b", "c", "d"}) {
            testhttp::CannedResponse page;
            page.contentType = "text/html";
            page.body = std::string("<html><head><title>Page ") + name + "</title></head><body>" + name +
                        "</body></html>";
            m_server.setRoute(std::string("/") + name, page);
        }
        ASSERT_TRUE(m_server.start()) << m_server.errorString();
        windowtest::prepareBrowser(url("/start"));
    }

    void TearDown() override
    {
        m_window.reset();
        // Closed pages go by deferred deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString url(const char* path) const { return QString::fromStdString(m_server.url(path)); }

    void open(const QStringList& arguments) { m_window = windowtest::makeWindow(arguments); }

    Ui::QMainWidgetClass* ui() const { return m_window->form(); }

    bool waitForTitle(QWebPage* page, const QString& title) const
    {
        return QTest::qWaitFor([&] { return page->tab() && page->tab()->title() == title; }, kWaitMs);
    }

    // Opens a tab and waits until its page has loaded.
    QWebPage* addLoaded(const char* path, const char* name)
    {
        m_window->addPage(url(path));
        QWebPage* page = m_window->currentPage();
        EXPECT_TRUE(waitForTitle(page, QStringLiteral("Page %1").arg(QLatin1String(name))));
        return page;
    }

    void clickTab(QWebPage* page) { QTest::mouseClick(page->tab(), Qt::LeftButton, {}, QPoint(40, 10)); }
    void closeTab(QWebPage* page)
    {
        auto* close = page->tab()->findChild<QPushButton*>(QStringLiteral("btnTabClose"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
    }

    testhttp::TestHttpServer m_server;
    std::unique_ptr<QMainWidget> m_window;
};

// Catches a new tab that is not made current, an old page left visible, and
// tab buttons whose checked state disagrees with the current page.
TEST_F(MainWindowTest, NewPageBecomesCurrentAndHidesTheOld)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    ASSERT_EQ(m_window->pages().size(), 1);
    QWebPage* a = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(a, QStringLiteral("Page a")));
    EXPECT_FALSE(ui()->btnMenu->isVisible());

    QWebPage* b = addLoaded("/b", "b");
    EXPECT_EQ(m_window->currentPage(), b);
    EXPECT_NE(b, a);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(ui()->hLayoutPage->indexOf(b), 0);
    EXPECT_EQ(ui()->hLayoutPage->indexOf(a), -1);
    EXPECT_TRUE(b->tab()->isChecked());
    EXPECT_FALSE(a->tab()->isChecked());
    EXPECT_EQ(ui()->editUrl->text(), url("/b"));
    EXPECT_EQ(ui()->editUrl->cursorPosition(), 0);
    // Tabs stand in the order the pages were opened.
    EXPECT_EQ(ui()->hLayoutTabs->indexOf(a->tab()), 0);
    EXPECT_EQ(ui()->hLayoutTabs->indexOf(b->tab()), 1);
    windowtest::expectTabsSideBySide(m_window.get());

    // A click on the old tab brings its page back.
    clickTab(a);
    EXPECT_EQ(m_window->currentPage(), a);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_FALSE(b->tab()->isChecked());
    EXPECT_EQ(ui()->editUrl->text(), url("/a"));
}

// Catches the neighbour of a closed tab taking over instead of the most
// recently opened one, a window left without tabs, and a hidden tab that
// stays hidden after room has been made.
TEST_F(MainWindowTest, ClosingTabs)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    QWebPage* a = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(a, QStringLiteral("Page a")));
    QWebPage* b = addLoaded("/b", "b");
    QWebPage* c = addLoaded("/c", "c");

    clickTab(b);
    ASSERT_EQ(m_window->currentPage(), b);
    closeTab(b);
    EXPECT_EQ(m_window->currentPage(), c) << "the most recently opened tab takes over";
    EXPECT_EQ(m_window->pages(), (QList<QWebPage*>{a, c}));
    EXPECT_TRUE(c->isVisible());
    EXPECT_TRUE(c->tab()->isChecked());
    EXPECT_EQ(ui()->editUrl->text(), url("/c"));

    // Closing a tab that is not current keeps the current page.
    closeTab(a);
    EXPECT_EQ(m_window->currentPage(), c);
    EXPECT_EQ(m_window->pages(), (QList<QWebPage*>{c}));

    m_server.clearRequests();
    closeTab(c);
    ASSERT_EQ(m_window->pages().size(), 1) << "the last tab closed opens the start page";
    QWebPage* start = m_window->currentPage();
    ASSERT_NE(start, nullptr);
    EXPECT_NE(start, c);
    EXPECT_TRUE(waitForTitle(start, QStringLiteral("Page start")));
    EXPECT_EQ(start->url(), url("/start"));
    EXPECT_TRUE(start->isVisible());
    EXPECT_TRUE(start->tab()->isVisible());
}

// Catches favourites that are stored without the page's title and icon, a
// collect button that keeps the previous tab's state, and an uncheck that
// leaves the row in history.db.
TEST_F(MainWindowTest, CollectButtonTogglesTheFavourite)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    QWebPage* a = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(a, QStringLiteral("Page a")));
    QHistoryDatabase* db = QHistoryDatabase::instance();
    db->removeCollect(url("/a"));
    db->removeCollect(url("/b"));
    QWebPage* b = addLoaded("/b", "b");
    clickTab(a);
    ASSERT_FALSE(ui()->btnCollect->isChecked());

    QTest::mouseClick(ui()->btnCollect, Qt::LeftButton);
    EXPECT_TRUE(ui()->btnCollect->isChecked());
    EXPECT_TRUE(db->isCollected(url("/a")));
    const QList<QVariantMap> rows = db->listCollect(0, 20);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first().value(QStringLiteral("url")).toString(), url("/a"));
    EXPECT_EQ(rows.first().value(QStringLiteral("title")).toString(), QStringLiteral("Page a"));
    QImage stored;
    EXPECT_TRUE(stored.loadFromData(rows.first().value(QStringLiteral("icon")).toByteArray(), "PNG"));

    clickTab(b);
    EXPECT_FALSE(ui()->btnCollect->isChecked());
    clickTab(a);
    EXPECT_TRUE(ui()->btnCollect->isChecked());

    QTest::mouseClick(ui()->btnCollect, Qt::LeftButton);
    EXPECT_FALSE(ui()->btnCollect->isChecked());
    EXPECT_FALSE(db->isCollected(url("/a")));
}

// Catches untrimmed addresses and Enter going anywhere but the current page.
TEST_F(MainWindowTest, EnterInTheAddressFieldLoadsTheTrimmedText)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    QWebPage* a = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(a, QStringLiteral("Page a")));
    QWebPage* b = addLoaded("/b", "b");
    m_window->activateWindow();
    ui()->editUrl->setFocus();
    ui()->editUrl->setText(QStringLiteral("  \t") + url("/d") + QStringLiteral("   "));
    QTest::keyClick(ui()->editUrl, Qt::Key_Return);
    EXPECT_TRUE(waitForTitle(b, QStringLiteral("Page d")));
    EXPECT_EQ(b->url(), url("/d"));
    EXPECT_EQ(a->url(), url("/a"));
    EXPECT_EQ(ui()->editUrl->text(), url("/d"));
    EXPECT_TRUE(ui()->btnBackward->isEnabled()) << "the page has gone forward once";
    EXPECT_FALSE(ui()->btnForward->isEnabled());

    QTest::mouseClick(ui()->btnBackward, Qt::LeftButton);
    EXPECT_TRUE(waitForTitle(b, QStringLiteral("Page b")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui()->btnForward->isEnabled(); }, kWaitMs));
}

// Catches typed addresses without a scheme that load nothing (about:blank or
// the old page), and words in the address field that go anywhere but to the
// search engine the repair tool's search box uses.
TEST_F(MainWindowTest, AddressFieldFixesUpAddressesAndSearchesWords)
{
    // Nothing listens there: the search fails and the page keeps its address.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString searchHost = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    QGlobalSettings::setValue(QStringLiteral("default"), QStringLiteral("search_host"), searchHost);

    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    QWebPage* page = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(page, QStringLiteral("Page a")));
    const QString port = QString::number(m_server.port());
    const struct
    {
        QString typed;
        QString title; // empty: no page of the test server
        QString address;
    } cases[] = {
        {QStringLiteral("127.0.0.1:%1/b").arg(port), QStringLiteral("Page b"), url("/b")},
        {QStringLiteral("localhost:%1/c").arg(port), QStringLiteral("Page c"),
         QStringLiteral("http://localhost:%1/c").arg(port)},
        {QStringLiteral(" 127.0.0.1:%1/d ").arg(port), QStringLiteral("Page d"), url("/d")},
        {QStringLiteral("flash games"), QString(),
         QStringLiteral("https://%1/s?wd=flash%20games").arg(searchHost)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ui()->editUrl->setFocus();
        ui()->editUrl->setText(c.typed);
        QTest::keyClick(ui()->editUrl, Qt::Key_Return);
        if (!c.title.isEmpty()) {
            EXPECT_TRUE(waitForTitle(page, c.title));
        }
        // The engine reports its addresses decoded ("wd=flash games").
        EXPECT_TRUE(QTest::qWaitFor([&] { return QUrl(page->url()) == QUrl(c.address); }, kWaitMs))
            << page->url().toStdString();
    }
    QGlobalSettings::setValue(QStringLiteral("default"), QStringLiteral("search_host"),
                              QStringLiteral("www.baidu.com"));
}

// Catches a page in the background writing its address over the current
// page's (where Enter would then load it into the current page) and setting
// the buttons from its own history.
TEST_F(MainWindowTest, BackgroundPageLeavesTheAddressFieldAlone)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    QWebPage* a = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(a, QStringLiteral("Page a")));
    QWebPage* b = addLoaded("/b", "b");
    a->load(url("/c"));
    ASSERT_TRUE(waitForTitle(a, QStringLiteral("Page c")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->url() == url("/c"); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window->currentPage(), b);
    EXPECT_EQ(ui()->editUrl->text(), url("/b"));
    EXPECT_FALSE(ui()->btnBackward->isEnabled());

    clickTab(a);
    EXPECT_EQ(ui()->editUrl->text(), url("/c"));
    EXPECT_TRUE(ui()->btnBackward->isEnabled());
}

// Refresh, F5, the new-tab button and a page's popup request.
TEST_F(MainWindowTest, RefreshNewTabAndPopup)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    QWebPage* a = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(a, QStringLiteral("Page a")));
    const std::size_t loaded = m_server.requests("/a").size();
    QTest::mouseClick(ui()->btnRefresh, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.requests("/a").size() == loaded + 1; }, kWaitMs));
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.requests("/a").size() == loaded + 2; }, kWaitMs));

    QTest::mouseClick(ui()->btnAppend, Qt::LeftButton);
    ASSERT_EQ(m_window->pages().size(), 2);
    EXPECT_EQ(m_window->currentPage()->url(), url("/start"));
    EXPECT_TRUE(waitForTitle(m_window->currentPage(), QStringLiteral("Page start")));

    emit a->url_popup(url("/c"));
    ASSERT_EQ(m_window->pages().size(), 3);
    EXPECT_EQ(m_window->currentPage()->url(), url("/c"));
    EXPECT_EQ(m_window->pages().last(), m_window->currentPage());
}

// How many times the UTF-16 log files in the folder hold the text.
int countInLog(const QString& folder, const QString& text)
{
    int count = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            if (bytes.startsWith("\xFF\xFE")) {
                bytes.remove(0, 2);
            }
            count +=
                QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                    .count(text);
        }
    }
    return count;
}

// Catches a page's timer that opens tabs without any input from the user.
TEST_F(MainWindowTest, TimerPopupsOpenNoTab)
{
    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    qorv::logger log((logDir.path() + "/").toStdWString());
    m_server.setRoute("/timer", {200,
                                 "<html><head><title>Page timer</title></head><body><script>"
                                 "var n = 0; var t = setInterval(function () { window.open('/c');"
                                 " if (++n === 5) { clearInterval(t); } }, 10);"
                                 "</script></body></html>",
                                 "text/html"});
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/timer")});
    QWebPage* page = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(page, QStringLiteral("Page timer")));
    // Each blocked popup is logged once the engine has refused it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return countInLog(logDir.path(), QStringLiteral("popup blocked")) >= 5; }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window->pages().size(), 1);
    EXPECT_EQ(m_window->currentPage(), page);
    EXPECT_EQ(ui()->editUrl->text(), url("/timer"));
    EXPECT_TRUE(m_server.requests("/c").empty());
}

// Catches widths that differ from the window's rule once real tabs stand in
// the strip, and the newest tab hidden when the oldest ones give way.
TEST_F(MainWindowTest, TwelveTabsAt1240)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    ASSERT_EQ(m_window->width(), 1240);
    for (int i = 1; i < 12; ++i) {
        m_window->addPage(url("/b"));
    }
    ASSERT_EQ(m_window->pages().size(), 12);
    ASSERT_EQ(m_window->width(), 1240);
    const QList<QWebPage*> pages = m_window->pages();
    EXPECT_FALSE(pages.first()->tab()->isVisible()) << "the oldest tab gives way";
    EXPECT_EQ(ui()->hLayoutTabs->count(), 11);
    for (int i = 1; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages.at(i)->tab()->isVisible());
        EXPECT_EQ(pages.at(i)->tab()->width(), i <= 3 ? 98 : 97);
    }
    EXPECT_EQ(ui()->hLayoutTabs->indexOf(pages.last()->tab()), 10);
    windowtest::expectTabsSideBySide(m_window.get());
    EXPECT_TRUE(pages.last()->tab()->isChecked());

    // Room for the hidden tab again, back in front of the others.
    closeTab(pages.at(5));
    EXPECT_TRUE(pages.first()->tab()->isVisible());
    EXPECT_EQ(ui()->hLayoutTabs->count(), 11);
    EXPECT_EQ(ui()->hLayoutTabs->indexOf(pages.first()->tab()), 0);
    windowtest::expectTabsSideBySide(m_window.get());
}

// Catches a relayout that updates the strip in place but leaves the earlier
// buttons at their old widths, or out of page order once one closes.
TEST_F(MainWindowTest, NewTabResizesTheEarlierButtonsInPlace)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    ASSERT_EQ(m_window->width(), 1240);
    for (int i = 1; i < 4; ++i) {
        m_window->addPage(url("/b"));
    }
    ASSERT_EQ(ui()->hLayoutTabs->count(), 4);
    const auto expectInPageOrderAt = [this](int count, int width) {
        ASSERT_EQ(ui()->hLayoutTabs->count(), count);
        const QList<QWebPage*> pages = m_window->pages();
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(ui()->hLayoutTabs->indexOf(pages.at(i)->tab()), i);
            EXPECT_EQ(pages.at(i)->tab()->width(), width) << i;
        }
        windowtest::expectTabsSideBySide(m_window.get());
    };

    // A fifth tab no longer fits at 220 pixels: 1070 / 5 = 214 each.
    m_window->addPage(url("/c"));
    expectInPageOrderAt(5, 214);

    // A tab closed in the middle leaves the others in page order.
    closeTab(m_window->pages().at(2));
    expectInPageOrderAt(4, 220);
}

// Catches tabs that lock the window's width: laid out at 220 pixels in a
// wide window, they made that width the window's minimum, so the window could
// never be narrowed or restored again.
TEST_F(MainWindowTest, TabsFollowTheWindowBackToItsNormalWidth)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    for (int i = 1; i < 6; ++i) {
        m_window->addPage(url("/b"));
    }
    m_window->resize(1600, m_window->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->width() == 1600; }, kWaitMs));
    for (QWebPage* page : m_window->pages()) {
        EXPECT_EQ(page->tab()->width(), 220);
    }
    windowtest::expectTabsSideBySide(m_window.get());
    // The window's minimum is what its layout says once it has run.
    m_window->layout()->activate();
    m_window->resize(1240, m_window->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->width() == 1240; }, kWaitMs)) << m_window->width();
    // 1070 / 6 = 178, two pixels left over.
    const QList<QWebPage*> pages = m_window->pages();
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages.at(i)->tab()->width(), i < 2 ? 179 : 178) << i;
    }
    windowtest::expectTabsSideBySide(m_window.get());
    EXPECT_LT(m_window->minimumWidth(), 600);
}

// Catches the division by zero of a first tab in a window narrower than the
// title row, and the newest tab vanishing there.
TEST_F(MainWindowTest, FirstTabInAVeryNarrowWindow)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("no-tab")});
    ASSERT_TRUE(m_window->pages().isEmpty());
    m_window->resize(100, m_window->height());
    QCoreApplication::processEvents();
    ASSERT_LT(m_window->width(), 170 + 96) << "the window did not get narrow enough to matter";
    m_window->addPage(url("/a"));
    QWebPage* page = m_window->currentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->tab()->isVisible());
    EXPECT_EQ(page->tab()->width(), 96);
}

// Catches a popup made anew (and leaked) on every click, and a kept popup
// that still shows the favourites of its first opening.
TEST_F(MainWindowTest, HistoryButtonReusesOnePopup)
{
    open({QStringLiteral("Ambrel"), QStringLiteral("url:") + url("/a")});
    QWebPage* a = m_window->currentPage();
    ASSERT_TRUE(waitForTitle(a, QStringLiteral("Page a")));
    QHistoryDatabase* db = QHistoryDatabase::instance();
    db->removeCollect(url("/a"));
    db->removeCollect(url("/b"));

    QTest::mouseClick(ui()->btnHistory, Qt::LeftButton);
    QCollectWidget* popup = m_window->collectWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    const int before = popup->findChildren<QCollectItem*>().size();
    popup->hide();

    QTest::mouseClick(ui()->btnCollect, Qt::LeftButton);
    ASSERT_TRUE(db->isCollected(url("/a")));
    QTest::mouseClick(ui()->btnHistory, Qt::LeftButton);
    EXPECT_EQ(m_window->collectWidget(), popup);
    EXPECT_EQ(m_window->findChildren<QCollectWidget*>().size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QCollectItem*> items = popup->findChildren<QCollectItem*>();
    ASSERT_EQ(items.size(), before + 1);
    bool listed = false;
    for (QCollectItem* item : items) {
        listed = listed || item->url() == url("/a");
    }
    EXPECT_TRUE(listed);
    // Right-aligned under the title row.
    EXPECT_EQ(popup->pos(),
              m_window->mapToGlobal(QPoint(m_window->width() - popup->width(), ui()->frameHeader->height())));
}

} // namespace
