// How a tab page applies the events of its content, and what the page does
// with the render helper's messages and the keyboard.

#include "PageTestSupport.h"

#include "QWebTab.h"

#include <QImage>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

using pagetest::qs;

std::shared_ptr<HEvent> makeEvent(int type, const QVariant& value)
{
    auto event = std::make_shared<HEvent>();
    event->type = type;
    event->value = value;
    return event;
}

QString pngDataUrl()
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pagetest::png().toBase64());
}

// A page on about:blank whose own events have all been applied, so that only
// the records a test hands it change it.
struct QuietPage
{
    QuietPage() : shown(QStringLiteral("about:blank"))
    {
        EXPECT_TRUE(pagetest::waitForLoad(shown, 0));
        QCoreApplication::processEvents();
    }
    QWebPage* page() const { return shown.page.get(); }
    pagetest::ShownPage shown;
};

struct EventCase
{
    const char* name;
    int type;
    QVariant value;
    bool tabChecked;
    // What the page shows afterwards.
    QString url;
    QString title;
    bool loading;
    bool iconSet;
    int urlChangedSignals;
    int popupSignals;
};

// Catches an address that reaches the main window while another tab is
// current, an address not kept for when the tab is clicked, events applied
// to the wrong part of the page, a popup that is not handed on, and an
// unknown event type that changes something.
TEST(PageEvents, EachTypeChangesItsOwnPartOfThePage)
{
    const QString blank = QStringLiteral("about:blank");
    const EventCase cases[] = {
        {"address, tab checked",
         1,
         QStringLiteral("http://a.test/x"),
         true,
         QStringLiteral("http://a.test/x"),
         {},
         false,
         false,
         1,
         0},
        {"address, tab not checked",
         1,
         QStringLiteral("http://a.test/y"),
         false,
         QStringLiteral("http://a.test/y"),
         {},
         false,
         false,
         0,
         0},
        {"title", 2, QStringLiteral("标题 title"), true, blank, QStringLiteral("标题 title"), false, false, 0,
         0},
        {"popup", 3, QStringLiteral("http://a.test/popup"), true, blank, {}, false, false, 0, 1},
        {"icons", 4, QStringList{pngDataUrl()}, true, blank, {}, false, true, 0, 0},
        {"load start", 5, QVariant(), true, blank, {}, true, false, 0, 0},
        {"load end", 6, QVariant(), true, blank, {}, false, false, 0, 0},
        {"unknown type", 7, QStringLiteral("http://a.test/z"), true, blank, {}, false, false, 0, 0},
        {"type zero", 0, QStringLiteral("http://a.test/z"), true, blank, {}, false, false, 0, 0},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        QuietPage quiet;
        QWebPage* page = quiet.page();
        ASSERT_NE(page->tab(), nullptr);
        page->tab()->setChecked(c.tabChecked);
        if (c.type == 6) {
            page->onEvent(makeEvent(5, QVariant()));
            ASSERT_TRUE(page->isLoading());
        }
        const QString titleBefore = page->tab()->title();
        const QImage iconBefore = page->tab()->icon().toImage();
        QSignalSpy urlChanged(page, &QWebPage::url_changed);
        QSignalSpy popup(page, &QWebPage::url_popup);
        QSignalSpy checked(page, &QWebPage::page_checked);
        QSignalSpy closed(page, &QWebPage::page_close);

        page->onEvent(makeEvent(c.type, c.value));

        EXPECT_EQ(page->url(), c.url);
        EXPECT_EQ(page->tab()->title(), c.title.isEmpty() ? titleBefore : c.title);
        EXPECT_EQ(page->isLoading(), c.loading);
        EXPECT_EQ(page->tab()->icon().toImage() != iconBefore, c.iconSet);
        ASSERT_EQ(urlChanged.count(), c.urlChangedSignals);
        if (c.urlChangedSignals) {
            EXPECT_EQ(urlChanged.at(0).at(0).toString(), c.url);
        }
        ASSERT_EQ(popup.count(), c.popupSignals);
        if (c.popupSignals) {
            EXPECT_EQ(popup.at(0).at(0).toString(), c.value.toString());
        }
        EXPECT_EQ(checked.count(), 0);
        EXPECT_EQ(closed.count(), 0);
    }
}

// Catches a null record taken for an event.
TEST(PageEvents, AnEmptyRecordIsIgnored)
{
    QuietPage quiet;
    quiet.page()->onEvent(nullptr);
    EXPECT_EQ(quiet.page()->url(), QStringLiteral("about:blank"));
}

// Catches events lost or reordered between the content and the page, the
// page's address taken from a sub-frame, and a loading flag left set.
TEST(PageEvents, ARealLoadArrivesInOrder)
{
    testhttp::TestHttpServer server;
    server.setRoute("/page", {200,
                              "<html><head><title>Outer</title></head><body>"
                              "<iframe src='/inner'></iframe></body></html>",
                              "text/html"});
    server.setRoute("/inner",
                    {200, "<html><head><title>Inner</title></head><body>i</body></html>", "text/html"});
    ASSERT_TRUE(server.start()) << server.errorString();

    pagetest::ShownPage shown(QStringLiteral("about:blank"));
    ASSERT_TRUE(pagetest::waitForLoad(shown, 0));
    QWebPage* page = shown.page.get();
    QStringList order;
    QObject::connect(page, &QWebPage::url_changed, page,
                     [&](const QString& url) { order << QStringLiteral("url ") + url; });

    const QString url = qs(server.url("/page"));
    ASSERT_TRUE(pagetest::loadAndWait(shown, url));
    // The records are applied from the event loop after the engine's signals.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !page->isLoading() && page->tab()->title() == QStringLiteral("Outer"); },
                        pagetest::kWaitMs));
    EXPECT_EQ(page->url(), url);
    EXPECT_EQ(order, QStringList{QStringLiteral("url ") + url});
}

// Catches a page that handles its tab's clicks and close button on its own
// instead of telling the main window.
TEST(PageEvents, TabClicksBecomePageSignals)
{
    QuietPage quiet;
    QWebPage* page = quiet.page();
    QSignalSpy checked(page, &QWebPage::page_checked);
    QSignalSpy closed(page, &QWebPage::page_close);
    page->tab()->setChecked(false);
    page->tab()->resize(220, 30);
    QTest::mouseClick(page->tab(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(checked.count(), 1);
    EXPECT_EQ(checked.at(0).at(0).value<QWebPage*>(), page);
    auto* close = page->tab()->findChild<QWidget*>(QStringLiteral("btnTabClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).value<QWebPage*>(), page);
}

// Catches a content view that does not follow the page's size or is not at
// its top-left corner.
TEST(PageEvents, TheContentFillsThePage)
{
    QuietPage quiet;
    QWebPage* page = quiet.page();
    for (const QSize size : {QSize(640, 480), QSize(1000, 300)}) {
        page->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->handler()->getBrowser()->geometry(), QRect(QPoint(0, 0), size));
    }
}

// Catches back and forward that act on another page, or that report
// history the page does not have.
TEST(PageEvents, BackAndForwardFollowThePagesHistory)
{
    testhttp::TestHttpServer server;
    for (const char* path : {"/one", "/two"}) {
        server.setRoute(path, {200, std::string("<title>") + path + "</title>", "text/html"});
    }
    ASSERT_TRUE(server.start()) << server.errorString();
    pagetest::ShownPage shown(qs(server.url("/one")));
    ASSERT_TRUE(pagetest::waitForLoad(shown, 0));
    QWebPage* page = shown.page.get();
    EXPECT_FALSE(page->canGoBack());
    ASSERT_TRUE(pagetest::loadAndWait(shown, qs(server.url("/two"))));
    EXPECT_TRUE(page->canGoBack());
    EXPECT_FALSE(page->canGoForward());

    int before = shown.loadsFinished;
    page->goBack();
    ASSERT_TRUE(pagetest::waitForLoad(shown, before));
    EXPECT_EQ(page->handler()->url().toString(), qs(server.url("/one")));
    EXPECT_TRUE(page->canGoForward());

    before = shown.loadsFinished;
    page->goForward();
    ASSERT_TRUE(pagetest::waitForLoad(shown, before));
    EXPECT_EQ(page->handler()->url().toString(), qs(server.url("/two")));
}

// F5 reloads once per press; every other key, 't' among them (its character
// code is F5's key code), reaches the page.
TEST(PageKeys, F5ReloadsOncePerPressAndOtherKeysReachThePage)
{
    testhttp::TestHttpServer server;
    server.setRoute("/keys", {200, "<html><body><input id='field'></body></html>", "text/html"});
    ASSERT_TRUE(server.start()) << server.errorString();
    pagetest::ShownPage shown(qs(server.url("/keys")));
    ASSERT_TRUE(pagetest::waitForLoad(shown, 0));
    QWebPage* page = shown.page.get();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    QWidget* input = pagetest::inputWidget(page);
    ASSERT_NE(input, nullptr);
    pagetest::clickElement(page, QStringLiteral("document.getElementById('field')"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pagetest::runScript(page, QStringLiteral("document.activeElement.id")).toString() ==
                   "field";
        },
        pagetest::kWaitMs));

    QSignalSpy loadsStarted(page->handler(), &QWebEnginePage::loadStarted);
    QTest::keyClicks(input, QStringLiteral("tt"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pagetest::runScript(page, QStringLiteral("document.getElementById('field').value"))
                       .toString() == QStringLiteral("tt");
        },
        pagetest::kWaitMs))
        << "typed characters did not reach the page";
    EXPECT_EQ(server.requests("/keys").size(), 1u) << "typing 't' reloaded the page";
    EXPECT_EQ(loadsStarted.count(), 0) << "typing 't' reloaded the page";

    // Press and release apart, so that a reload on the release would be a
    // load of its own rather than one cancelled by the press's.
    const int before = shown.loadsFinished;
    QTest::keyPress(input, Qt::Key_F5);
    ASSERT_TRUE(pagetest::waitForLoad(shown, before));
    EXPECT_EQ(server.requests("/keys").size(), 2u) << "one F5 press must reload exactly once";
    EXPECT_EQ(pagetest::runScript(page, QStringLiteral("document.getElementById('field').value")).toString(),
              QString());
    QTest::keyRelease(input, Qt::Key_F5);
    pagetest::runScript(page, QStringLiteral("1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(loadsStarted.count(), 1) << "releasing F5 reloaded again";
    EXPECT_EQ(server.requests("/keys").size(), 2u) << "releasing F5 reloaded again";
}

// The render helper's messages are consumed and change nothing; console
// output that does not carry this run's token stays ordinary console output.
TEST(ProcessMessages, WindowMessagesAreConsumedAndActOnNothing)
{
    static QStringList logged;
    logged.clear();
    // The browser keeps the pages' console off the terminal unless its engine
    // log is asked for; this test reads what reaches that category.
    QLoggingCategory::setFilterRules(QStringLiteral("js=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (context.category && QByteArray(context.category) == "js") {
                logged.append(message);
            }
        });

    QuietPage quiet;
    QWebPage* page = quiet.page();
    QSignalSpy closed(page, &QWebPage::page_close);
    const QString prefix = QBrowserHandler::processMessagePrefix();
    QString script;
    for (const char* name : {"win_close", "win_minimized", "win_maximized"}) {
        script +=
            QStringLiteral("console.error(%1);").arg(QBrowserHandler::scriptStringLiteral(prefix + name));
    }
    script +=
        QStringLiteral("console.error('ambrel-process-message:00000000000000000000000000000000:win_close');");
    script += QStringLiteral("console.error('end-of-messages');");
    pagetest::runScript(page, script);
    const bool ended =
        QTest::qWaitFor([] { return logged.contains(QStringLiteral("end-of-messages")); }, pagetest::kWaitMs);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_TRUE(ended) << "console output is no longer logged at all";

    EXPECT_FALSE(logged.join('\n').contains(prefix)) << logged.join('\n').toStdString();
    EXPECT_TRUE(
        logged.contains(QStringLiteral("ambrel-process-message:00000000000000000000000000000000:win_close")))
        << "a message with a wrong token must not be taken for the render helper's";
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_FALSE(page->window()->isMinimized());
    EXPECT_FALSE(page->window()->isMaximized());
}

} // namespace
