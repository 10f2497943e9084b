// The web engine's start-up inside the browser process: what reaches the
// engine from the environment, the default profile's folders and what every
// request carries.

#include "QBrowserApp.h"
#include "QWebPage.h"

#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

// The page reports what its script sees: the engine's language and whether
// the engine flags that were set before the browser's own reached it.
const char kReportPage[] =
    "<html><head><title>r</title><script>"
    "fetch('/report?gc=' + typeof gc + '&lang=' + encodeURIComponent(navigator.language));"
    "</script></head><body>report</body></html>";

// Catches flags set after the engine already started (they would be lost),
// flags that replace what the environment held instead of adding to it, the
// engine's variables left for programs the browser opens, the default profile
// writing outside the per-run folder, and requests without the browser's user
// agent and languages.
TEST(EngineStart, StartsOnTheProfileFolderWithTheBrowsersSettings)
{
    testhttp::TestHttpServer server;
    testhttp::CannedResponse reportPage;
    reportPage.body = kReportPage;
    reportPage.contentType = "text/html";
    server.setRoute("/page", reportPage);
    server.setRoute("/report", testhttp::CannedResponse{});
    ASSERT_TRUE(server.start()) << server.errorString();

    const QString program = testenv::root() + QStringLiteral("/engine-program");
    const QString data = testenv::root() + QStringLiteral("/engine-data");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QDir().mkpath(data));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--js-flags=--expose-gc");
    // The engine's sandbox cannot run as root; the test (never the product)
    // turns it off then.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

    const QString profile = QBrowserApp::createProfileFolder(data);
    QBrowserApp app;
    app.start(program, profile);
    EXPECT_TRUE(app.isStarted());

    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINEPROCESS_PATH"));

    QWebEngineProfile* engineProfile = QWebEngineProfile::defaultProfile();
    EXPECT_EQ(engineProfile->cachePath(), profile + QStringLiteral("/cache"));
    EXPECT_EQ(engineProfile->persistentStoragePath(), profile + QStringLiteral("/user"));
    EXPECT_EQ(engineProfile->httpUserAgent(), QBrowserApp::userAgent());
    EXPECT_EQ(engineProfile->httpAcceptLanguage(), QStringLiteral("zh-CN"));
    EXPECT_TRUE(engineProfile->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    EXPECT_TRUE(engineProfile->settings()->testAttribute(QWebEngineSettings::PdfViewerEnabled));

    std::unique_ptr<QWebPage> page(app.createPage(QString::fromStdString(server.url("/page"))));
    page->resize(800, 600);
    page->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests("/report").empty(); }, 30000));

    const testhttp::RecordedRequest request = server.requests("/page").front();
    EXPECT_EQ(QString::fromStdString(request.header("User-Agent")), QBrowserApp::userAgent());
    EXPECT_EQ(request.header("Accept-Language").rfind("zh-CN", 0), 0u) << request.header("Accept-Language");
    const QUrlQuery report(QString::fromStdString(server.requests("/report").front().query));
    EXPECT_EQ(report.queryItemValue(QStringLiteral("gc")), QStringLiteral("function"));
    EXPECT_EQ(report.queryItemValue(QStringLiteral("lang")), QStringLiteral("zh-CN"));

    // A second start changes nothing: the engine starts once per process.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--js-flags=--expose-gc");
    app.start(program, data + QStringLiteral("/elsewhere"));
    EXPECT_EQ(engineProfile->cachePath(), profile + QStringLiteral("/cache"));
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--js-flags=--expose-gc"));
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

} // namespace
