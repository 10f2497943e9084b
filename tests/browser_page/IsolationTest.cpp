// Each tab page has a request context of its own that lives in memory only.

#include "PageTestSupport.h"

#include "QBrowserApp.h"
#include "QGlobal.h"
#include "QRequestContextHandler.h"

#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

namespace {

using pagetest::qs;

// Every file and folder below `root` with its size.
QStringList listing(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries.append(
            QStringLiteral("%1 %2").arg(it.filePath()).arg(it.fileInfo().isDir() ? 0 : it.fileInfo().size()));
    }
    entries.sort();
    return entries;
}

// Catches a context that keeps its session on disk, sends another user agent
// or languages than the browser's, blocks plug-ins or the PDF viewer, saves
// elsewhere than the download folder, or lets pages start desktop programs
// without the user.
TEST(RequestContext, IsInMemoryWithTheBrowsersSettings)
{
    pagetest::startEngine();
    const std::unique_ptr<QWebEngineProfile> context = QRequestContextHandler::createContext();
    EXPECT_TRUE(context->isOffTheRecord());
    EXPECT_EQ(context->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
    EXPECT_EQ(context->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);
    EXPECT_EQ(context->httpUserAgent(), QBrowserApp::userAgent());
    EXPECT_EQ(context->httpAcceptLanguage(), QBrowserApp::acceptLanguage());
    EXPECT_TRUE(context->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    EXPECT_TRUE(context->settings()->testAttribute(QWebEngineSettings::PdfViewerEnabled));
    EXPECT_TRUE(context->settings()->testAttribute(QWebEngineSettings::ErrorPageEnabled));
    EXPECT_EQ(context->settings()->unknownUrlSchemePolicy(),
              QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    EXPECT_EQ(context->downloadPath(), QGlobal::downloadPath());
}

// Catches pages that share cookies or storage (one site's login would show
// in every tab) and contexts that write their session to the disk.
TEST(RequestContext, PagesShareNoCookiesAndWriteNothing)
{
    const QString profileFolder = pagetest::startEngine();
    testhttp::TestHttpServer server;
    testhttp::CannedResponse setter{200, "<title>set</title>", "text/html"};
    setter.headers.push_back({"Set-Cookie", "session=abc; Path=/; Max-Age=3600"});
    server.setRoute("/set", setter);
    server.setRoute("/echo", {200, "<title>echo</title>", "text/html"});
    ASSERT_TRUE(server.start()) << server.errorString();
    const QStringList before = listing(profileFolder);

    pagetest::ShownPage first(qs(server.url("/set")));
    ASSERT_TRUE(pagetest::waitForLoad(first, 0));
    pagetest::runScript(first.page.get(),
                        QStringLiteral("localStorage.setItem('k', 'v'); indexedDB.open('db', 1); true"));
    ASSERT_TRUE(pagetest::loadAndWait(first, qs(server.url("/echo"))));
    pagetest::ShownPage second(qs(server.url("/echo")));
    ASSERT_TRUE(pagetest::waitForLoad(second, 0));

    const auto echoes = server.requests("/echo");
    ASSERT_EQ(echoes.size(), 2u);
    EXPECT_EQ(echoes[0].header("Cookie"), "session=abc") << "the page lost its own cookie";
    EXPECT_FALSE(echoes[1].hasHeader("Cookie"))
        << "another page saw the cookie: " << echoes[1].header("Cookie");
    EXPECT_EQ(pagetest::runScript(second.page.get(), QStringLiteral("localStorage.getItem('k')")),
              QVariant());
    EXPECT_EQ(pagetest::runScript(first.page.get(), QStringLiteral("localStorage.getItem('k')")).toString(),
              QStringLiteral("v"));

    EXPECT_EQ(listing(profileFolder), before);
}

} // namespace

namespace {

// What getUserMedia answers in the page: "granted" or the error's name.
QString askForCamera(pagetest::ShownPage& shown)
{
    pagetest::runScript(shown.page.get(),
                        QStringLiteral("window.answer = '';"
                                       "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
                                       "  .then(function () { window.answer = 'granted'; },"
                                       "        function (e) { window.answer = e.name; });"
                                       "true"));
    QString answer;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            answer = pagetest::runScript(shown.page.get(), QStringLiteral("window.answer")).toString();
            return !answer.isEmpty();
        },
        pagetest::kWaitMs));
    return answer;
}

// Catches camera and microphone handed to a page without asking: a web site
// or a local file (any HTML file the user opens from the disk).
TEST(MediaCapture, NoPageGetsCameraOrMicrophone)
{
    pagetest::startEngine();
    testhttp::TestHttpServer server;
    server.setRoute("/cam", {200, "<title>cam</title>", "text/html"});
    ASSERT_TRUE(server.start()) << server.errorString();
    const QString file = testenv::root() + QStringLiteral("/cam.html");
    ASSERT_TRUE(testenv::writeFile(file, QByteArray("<title>cam</title>")));

    for (const QString& url : {qs(server.url("/cam")), QUrl::fromLocalFile(file).toString()}) {
        SCOPED_TRACE(url.toStdString());
        pagetest::ShownPage shown(url);
        ASSERT_TRUE(pagetest::waitForLoad(shown, 0));
        EXPECT_EQ(askForCamera(shown), QStringLiteral("NotAllowedError"));
    }
}

// Catches a page that outlives its request context, hidden popup pages among
// it (one that was never sent anywhere stays until its page goes).
TEST(RequestContext, PagesGoBeforeTheirContext)
{
    static QStringList warnings;
    warnings.clear();
    testhttp::TestHttpServer server;
    server.setRoute("/p", {200,
                           "<body style='margin:0'><button id='b' style='font-size:40px' "
                           "onclick='window.open()'>open</button></body>",
                           "text/html"});
    ASSERT_TRUE(server.start()) << server.errorString();
    auto shown = std::make_unique<pagetest::ShownPage>(qs(server.url("/p")));
    ASSERT_TRUE(pagetest::waitForLoad(*shown, 0));
    QSignalSpy popups(shown->page.get(), &QWebPage::url_popup);
    pagetest::clickElement(shown->page.get(), QStringLiteral("document.getElementById('b')"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->handler()->findChildren<QWebEnginePage*>().isEmpty(); },
                                pagetest::kWaitMs))
        << "no hidden popup page was made";

    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings.append(message); });
    shown.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    EXPECT_FALSE(warnings.join('\n').contains(QStringLiteral("Release of profile requested")))
        << warnings.join('\n').toStdString();
    EXPECT_EQ(popups.count(), 0);
}

} // namespace
