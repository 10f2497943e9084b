// Where navigations go: web, HTTPS, local and data pages load in the page;
// other schemes go to the desktop only when the user asked for them in the
// main frame; popups become events instead of windows; failed loads show the
// engine's error page.

#include "PageTestSupport.h"

#include "TestEnv.h"
#include "logger.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pagetest::qs;

const char kMail[] = "mailto:user@example.com";
const char kBlocked[] = "popup blocked";
const char kControlMail[] = "mailto:control@example.com";

// One page with every way of reaching another scheme. The frame's link
// targets the frame itself; the control link is the user's own click in the
// main frame, which must reach the desktop.
const char kNavPage[] =
    "<html><head><title>nav</title></head><body style='margin:0'>"
    "<p><a id='mail' href='mailto:user@example.com' style='font-size:30px'>mail</a></p>"
    "<p><a id='control' href='mailto:control@example.com' style='font-size:30px'>control</a></p>"
    "<p><a id='redirect' href='/redirect' style='font-size:30px'>redirect</a></p>"
    "<p><button id='open' style='font-size:30px' onclick=\"window.open('/popup-open')\">open</button></p>"
    "<p><a id='blank' href='/popup-blank' target='_blank' style='font-size:30px'>blank</a></p>"
    "<p><button id='twice' style='font-size:30px' "
    "onclick=\"window.open('/popup-open'); window.open('/popup-blank?token=secret')\">twice</button></p>"
    "<iframe id='frame' style='width:300px;height:80px' "
    "srcdoc=\"<a id='inner' href='mailto:frame@example.com' style='font-size:30px'>inner</a>\"></iframe>"
    "</body></html>";

class NavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.setRoute("/nav", {200, kNavPage, "text/html"});
        testhttp::CannedResponse redirect{302, "", "text/html"};
        redirect.headers.push_back({"Location", "mailto:redirect@example.com"});
        m_server.setRoute("/redirect", redirect);
        for (const char* path : {"/popup-open", "/popup-blank"}) {
            m_server.setRoute(path, {200, "<title>popup</title>", "text/html"});
        }
        ASSERT_TRUE(m_server.start()) << m_server.errorString();
    }

    // Opens the page and marks its document, so that a reload would show.
    std::unique_ptr<pagetest::ShownPage> openNavPage()
    {
        auto shown = std::make_unique<pagetest::ShownPage>(qs(m_server.url("/nav")));
        EXPECT_TRUE(pagetest::waitForLoad(*shown, 0));
        EXPECT_TRUE(shown->lastLoadOk);
        pagetest::runScript(shown->page.get(), QStringLiteral("window.marked = 'still here'; true"));
        return shown;
    }

    // The user's click on the control link: once the desktop has it, every
    // navigation started before it has been decided.
    void clickControlAndWait(pagetest::ShownPage& shown)
    {
        pagetest::clickElement(shown.page.get(), QStringLiteral("document.getElementById('control')"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.opened.contains(QString::fromLatin1(kControlMail)); },
                                    pagetest::kWaitMs));
    }

    static bool stayedOnItsPage(pagetest::ShownPage& shown, const QString& url)
    {
        return shown.page->url() == url &&
               pagetest::runScript(shown.page.get(), QStringLiteral("window.marked")).toString() ==
                   QStringLiteral("still here");
    }

    testhttp::TestHttpServer m_server;
};

// Catches pages of the browser's own schemes refused or handed to the desktop:
// http, HTTPS with a verified certificate, local files (the product's SWF
// pages), data URLs.
TEST_F(NavigationTest, WebHttpsFileAndDataPagesLoadInThePage)
{
    testhttp::TestHttpServer https(testhttp::Scheme::Https);
    https.setRoute("/secure", {200, "<title>secure</title>", "text/html"});
    ASSERT_TRUE(https.start()) << https.errorString();
    const QString file = testenv::root() + QStringLiteral("/local page.html");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<title>local</title>");
    }
    const struct
    {
        QString url;
        QString title;
    } cases[] = {
        {qs(m_server.url("/popup-open")), QStringLiteral("popup")},
        {qs(https.url("/secure")), QStringLiteral("secure")},
        {QUrl::fromLocalFile(file).toString(), QStringLiteral("local")},
        {QStringLiteral("data:text/html,<title>data</title>"), QStringLiteral("data")},
    };
    pagetest::ShownPage shown(QStringLiteral("about:blank"));
    ASSERT_TRUE(pagetest::waitForLoad(shown, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        ASSERT_TRUE(pagetest::loadAndWait(shown, c.url));
        EXPECT_TRUE(shown.lastLoadOk);
        EXPECT_EQ(shown.handler()->title(), c.title);
        EXPECT_EQ(shown.handler()->url(), QUrl(c.url));
    }
    EXPECT_TRUE(shown.opened.isEmpty());
}

// Catches a link of the desktop's scheme that the user clicked and that goes
// nowhere, reaches the desktop twice, or moves the page away.
TEST_F(NavigationTest, AUsersClickOnAMailLinkGoesToTheDesktopOnce)
{
    auto shown = openNavPage();
    pagetest::clickElement(shown->page.get(), QStringLiteral("document.getElementById('mail')"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->opened.isEmpty(); }, pagetest::kWaitMs));
    clickControlAndWait(*shown);
    EXPECT_EQ(shown->opened, (QStringList{QString::fromLatin1(kMail), QString::fromLatin1(kControlMail)}));
    EXPECT_TRUE(stayedOnItsPage(*shown, qs(m_server.url("/nav"))));
}

// Catches a user's click that is taken for a server's redirect because the
// page has not finished loading yet (an image that is still coming keeps it
// loading): the click must still reach the desktop.
TEST_F(NavigationTest, AMailLinkClickedWhileThePageStillLoadsGoesToTheDesktop)
{
    testhttp::CannedResponse slowImage{200, std::string(64, 'x'), "image/png"};
    slowImage.stallAfter = 0;
    m_server.setRoute("/slow.png", slowImage);
    m_server.setRoute("/busy",
                      {200,
                       "<html><body style='margin:0'>"
                       "<p><a id='mail' href='mailto:user@example.com' style='font-size:30px'>mail</a></p>"
                       "<img src='/slow.png'></body></html>",
                       "text/html"});
    pagetest::ShownPage shown(qs(m_server.url("/busy")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !m_server.requests("/slow.png").empty() &&
                   pagetest::runScript(shown.page.get(), QStringLiteral("!!document.getElementById('mail')"))
                       .toBool();
        },
        pagetest::kWaitMs));
    ASSERT_EQ(shown.loadsFinished, 0) << "the page was meant to be still loading";

    pagetest::clickElement(shown.page.get(), QStringLiteral("document.getElementById('mail')"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.opened.isEmpty(); }, pagetest::kWaitMs));
    EXPECT_EQ(shown.opened, QStringList{QString::fromLatin1(kMail)});
    m_server.releaseStalls();
}

// Catches a page that starts programs of the desktop without the user: by
// script without a click, from a frame inside the page, or through a server's
// redirect. Each case is followed by the user's own click on the control
// link, which must be the only thing that reaches the desktop.
TEST_F(NavigationTest, ScriptFramesAndRedirectsOpenNothing)
{
    const struct
    {
        const char* name;
        const char* script;  // run without a user gesture
        const char* clicked; // clicked by the user
        const char* loaded;  // loaded as if typed into the address field
    } cases[] = {
        {"script without a gesture", "location.href = 'mailto:user@example.com'; true", nullptr, nullptr},
        {"window.open without a gesture", "window.open('mailto:user@example.com'); true", nullptr, nullptr},
        {"link in a frame", nullptr,
         "document.getElementById('frame').contentDocument.getElementById('inner')", nullptr},
        {"server redirect of a clicked link", nullptr, "document.getElementById('redirect')", nullptr},
        {"server redirect of a typed address", nullptr, nullptr, "/redirect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = openNavPage();
        const int loadsBefore = shown->loadsFinished;
        if (c.script) {
            pagetest::runScript(shown->page.get(), QString::fromLatin1(c.script));
        }
        if (c.clicked) {
            pagetest::clickElement(shown->page.get(), QString::fromLatin1(c.clicked));
        }
        if (c.loaded) {
            shown->page->load(qs(m_server.url(c.loaded)));
        }
        if (c.loaded || QByteArray(c.name).startsWith("server redirect")) {
            // The redirected navigation has ended before the control click,
            // which would otherwise cancel it.
            ASSERT_TRUE(pagetest::waitForLoad(*shown, loadsBefore));
        }
        clickControlAndWait(*shown);
        EXPECT_EQ(shown->opened, QStringList{QString::fromLatin1(kControlMail)});
        EXPECT_TRUE(stayedOnItsPage(*shown, qs(m_server.url("/nav"))));
    }
}

// Catches popup windows that open (the browser shows popups as tabs), popups
// that are lost, and the popup's address loaded by a hidden page.
TEST_F(NavigationTest, PopupsBecomeOneEventEachAndNoWindow)
{
    const struct
    {
        const char* element;
        const char* path;
    } cases[] = {
        {"document.getElementById('open')", "/popup-open"},
        {"document.getElementById('blank')", "/popup-blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto shown = openNavPage();
        QSignalSpy popups(shown->page.get(), &QWebPage::url_popup);
        const int windowsBefore = QApplication::topLevelWidgets().size();
        pagetest::clickElement(shown->page.get(), QString::fromLatin1(c.element));
        ASSERT_TRUE(QTest::qWaitFor([&] { return popups.count() > 0; }, pagetest::kWaitMs));
        // A second popup event, if one came, would have been queued with the
        // first; the control click is a barrier for everything the click
        // started.
        clickControlAndWait(*shown);
        QCoreApplication::processEvents();
        ASSERT_EQ(popups.count(), 1);
        EXPECT_EQ(popups.at(0).at(0).toString(), qs(m_server.url(c.path)));
        EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
        EXPECT_TRUE(m_server.requests(c.path).empty()) << "the popup's page was loaded";
        EXPECT_TRUE(stayedOnItsPage(*shown, qs(m_server.url("/nav"))));
    }
}

// The text of the UTF-16 log files in the folder.
QString logText(const QString& folder)
{
    QString text;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("\xFF\xFE")) {
            bytes.remove(0, 2);
        }
        text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    return text;
}

// Catches popups that a page opens without the user (a timer's, a script's),
// one gesture that opens several, and blocked popups that leave no trace in
// the log (or leave an address's query there).
TEST_F(NavigationTest, PopupsNeedAGestureEachAndBlockedOnesAreLogged)
{
    QTemporaryDir logDir;
    ASSERT_TRUE(logDir.isValid());
    qorv::logger log((logDir.path() + "/").toStdWString());
    auto shown = openNavPage();
    QSignalSpy popups(shown->page.get(), &QWebPage::url_popup);

    const QVariant nulls = pagetest::runScript(
        shown->page.get(), QStringLiteral("[window.open('/popup-open'), window.open('/popup-blank')]"
                                          ".map(function (opened) { return opened === null; }).join()"));
    EXPECT_EQ(nulls.toString(), QStringLiteral("true,true"))
        << "window.open without a gesture opened a window";

    // One click, two calls: the first one opens.
    pagetest::clickElement(shown->page.get(), QStringLiteral("document.getElementById('twice')"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popups.count() > 0; }, pagetest::kWaitMs));
    clickControlAndWait(*shown);
    QCoreApplication::processEvents();
    ASSERT_EQ(popups.count(), 1);
    EXPECT_EQ(popups.at(0).at(0).toString(), qs(m_server.url("/popup-open")));
    EXPECT_TRUE(stayedOnItsPage(*shown, qs(m_server.url("/nav"))));

    ASSERT_TRUE(QTest::qWaitFor([&] { return logText(logDir.path()).count(QLatin1String(kBlocked)) >= 3; },
                                pagetest::kWaitMs))
        << logText(logDir.path()).toStdString();
    const QString text = logText(logDir.path());
    EXPECT_EQ(text.count(QLatin1String(kBlocked)), 3) << text.toStdString();
    EXPECT_EQ(text.count(qs(m_server.url("/popup-open"))), 1) << text.toStdString();
    EXPECT_EQ(text.count(qs(m_server.url("/popup-blank"))), 2) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("secret"))) << text.toStdString();
    EXPECT_TRUE(m_server.requests("/popup-open").empty());
    EXPECT_TRUE(m_server.requests("/popup-blank").empty());
}

// Catches a failed load that shows an empty page, or whose address becomes
// something other than the URL that failed (the address field would lose
// what the user asked for).
TEST_F(NavigationTest, ARefusedConnectionShowsTheErrorPageAtTheFailedAddress)
{
    const int port = pagetest::refusedPort();
    ASSERT_NE(port, 0);
    const QString failed = QStringLiteral("http://127.0.0.1:%1/gone").arg(port);
    pagetest::ShownPage shown(failed);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pagetest::runScript(shown.page.get(),
                                       QStringLiteral("document.body ? document.body.innerText : ''"))
                .toString()
                .contains(QStringLiteral("ERR_CONNECTION_REFUSED"));
        },
        pagetest::kWaitMs))
        << "no error page";
    EXPECT_FALSE(shown.lastLoadOk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.page->url() == failed; }, pagetest::kWaitMs))
        << shown.page->url().toStdString();
    EXPECT_EQ(shown.handler()->url().toString(), failed);
}

// Catches a download taken for a failed load: the page the user came from
// must stay, without an error page.
TEST_F(NavigationTest, ADownloadShowsNoErrorPage)
{
    testhttp::CannedResponse file{200, "bytes", "application/octet-stream"};
    file.headers.push_back({"Content-Disposition", "attachment; filename=\"f.bin\""});
    m_server.setRoute("/f.bin", file);
    auto shown = openNavPage();
    shown->page->load(qs(m_server.url("/f.bin")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->proposed.isEmpty(); }, pagetest::kWaitMs));
    clickControlAndWait(*shown);
    EXPECT_TRUE(stayedOnItsPage(*shown, qs(m_server.url("/nav"))));
    const QString text =
        pagetest::runScript(shown->page.get(), QStringLiteral("document.body.innerText")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("control"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ERR_"))) << text.toStdString();
}

} // namespace
