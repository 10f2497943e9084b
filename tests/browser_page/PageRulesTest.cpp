// The tab page's rules: which navigations load in the browser and which go
// to the desktop (and how they get there), who may capture media, and how a
// text reaches a script.

#include "PageTestSupport.h"

#include "QRequestContextHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Nav = QWebEnginePage::NavigationType;

struct SchemeCase
{
    const char* url;
    Nav type;
    bool mainFrame;
    bool loads;
    bool opens;
};

// Catches a scheme compared with its case (HTTP:// handed to the desktop),
// the engine's own pages (its error page, about:blank, data) sent to the
// desktop, a desktop handler started for a sub-frame or for a server's
// redirect, and a scheme of the desktop loaded inside the browser.
TEST(NavigationPolicy, LoadsWebAndLocalSchemesAndHandsOnlyUserNavigationsOut)
{
    const SchemeCase cases[] = {
        {"http://127.0.0.1/a", Nav::NavigationTypeLinkClicked, true, true, false},
        {"HTTP://127.0.0.1/a", Nav::NavigationTypeTyped, true, true, false},
        {"https://example.com/", Nav::NavigationTypeLinkClicked, false, true, false},
        {"HtTpS://example.com/", Nav::NavigationTypeRedirect, true, true, false},
        {"file:///t/a.swf", Nav::NavigationTypeTyped, true, true, false},
        {"FILE:///t/a.swf", Nav::NavigationTypeTyped, true, true, false},
        {"data:text/html,x", Nav::NavigationTypeOther, true, true, false},
        {"about:blank", Nav::NavigationTypeOther, false, true, false},
        {"blob:http://127.0.0.1/1234", Nav::NavigationTypeOther, true, true, false},
        {"qrc:/page.html", Nav::NavigationTypeOther, true, true, false},
        {"chrome-error://chromewebdata/", Nav::NavigationTypeOther, true, true, false},
        {"mailto:someone@example.com", Nav::NavigationTypeLinkClicked, true, false, true},
        {"MAILTO:someone@example.com", Nav::NavigationTypeOther, true, false, true},
        {"tencent://message/?uin=1", Nav::NavigationTypeTyped, true, false, true},
        {"mailto:someone@example.com", Nav::NavigationTypeLinkClicked, false, false, false},
        {"mailto:someone@example.com", Nav::NavigationTypeRedirect, true, false, false},
        {"no-colon-at-all", Nav::NavigationTypeLinkClicked, true, false, false},
    };
    for (const SchemeCase& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QBrowserHandler::loadsInBrowser(url.scheme()), c.loads);
        EXPECT_EQ(QBrowserHandler::opensExternally(url, c.type, c.mainFrame), c.opens);
    }
}

// Catches a URL without a scheme handed to the desktop, a URL altered on
// its way there, and a handled URL reported as not handed on.
TEST(ExternalOpener, HandsOnTheWholeUrlOnlyWithAScheme)
{
    pagetest::startEngine();
    const std::unique_ptr<QWebEngineProfile> context = QRequestContextHandler::createContext();
    const struct
    {
        const char* url;
        bool handed;
    } cases[] = {
        {"mailto:user@example.com?subject=a%20b", true},
        {"tencent://message/?uin=1", true},
        {"no-colon-at-all", false},
        {":leading-colon", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        QBrowserHandler handler(context.get());
        QList<QUrl> opened;
        handler.setExternalOpener([&](const QUrl& url) { opened.append(url); });
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(handler.openExternal(url), c.handed);
        EXPECT_EQ(opened, c.handed ? QList<QUrl>{url} : QList<QUrl>{});
    }
    QBrowserHandler withoutOpener(context.get());
    withoutOpener.setExternalOpener({});
    EXPECT_FALSE(withoutOpener.openExternal(QUrl(QStringLiteral("mailto:user@example.com"))));
}

// Catches a capture feature left out of the refusal (a page would wait for
// an answer, or get the engine's default) and other features taken for
// capture.
TEST(CapturePolicy, CameraMicrophoneAndScreenAreCaptureFeatures)
{
    using F = QWebEnginePage::Feature;
    const struct
    {
        F feature;
        bool capture;
    } features[] = {
        {F::MediaAudioCapture, true},        {F::MediaVideoCapture, true},
        {F::MediaAudioVideoCapture, true},   {F::DesktopVideoCapture, true},
        {F::DesktopAudioVideoCapture, true}, {F::Geolocation, false},
        {F::Notifications, false},           {F::MouseLock, false},
    };
    for (const auto& f : features) {
        EXPECT_EQ(QBrowserHandler::isCaptureFeature(f.feature), f.capture) << int(f.feature);
    }
}

// Catches a text that breaks out of the script string (quote, backslash,
// line break, the script's end tag) and so runs as code or shows a
// different text.
TEST(ScriptText, EveryTextBecomesOneStringLiteralThatReadsBackTheSame)
{
    const QString texts[] = {
        QStringLiteral("plain"),
        QStringLiteral("文件下载完成：/home/u/下载/a.zip"),
        QStringLiteral("it's \"quoted\""),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("line\nbreak\r\nand\ttab"),
        QStringLiteral("');alert(1);//"),
        QStringLiteral("</script><script>x</script>"),
        QString(QChar(0x2028)) + QChar(0x2029),
        QString(),
    };
    for (const QString& text : texts) {
        const QString literal = QBrowserHandler::scriptStringLiteral(text);
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(literal.startsWith(QLatin1Char('"')) && literal.endsWith(QLatin1Char('"')));
        EXPECT_FALSE(literal.contains(QLatin1Char('\n')));
        // Read back as the only element of an array: a quote that ended the
        // string early would leave more than one element or no valid array.
        const QJsonDocument back =
            QJsonDocument::fromJson((QLatin1Char('[') + literal + QLatin1Char(']')).toUtf8());
        ASSERT_TRUE(back.isArray());
        ASSERT_EQ(back.array().size(), 1);
        EXPECT_EQ(back.array().at(0).toString(), text);
    }
}

TEST(ScriptText, DownloadNoticeNamesTheFullPath)
{
    EXPECT_EQ(QBrowserHandler::downloadDoneText(QStringLiteral("/home/u/Downloads/a.zip")),
              QStringLiteral("文件下载完成：/home/u/Downloads/a.zip"));
}

// Catches a prefix that page script could guess (no per-run token) or that
// changes within one run (the injected sender would stop being heard).
TEST(ProcessMessages, PrefixCarriesAPerRunToken)
{
    const QString prefix = QBrowserHandler::processMessagePrefix();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^ambrel-process-message:[0-9a-f]{32}:$")).match(prefix).hasMatch())
        << prefix.toStdString();
    EXPECT_EQ(QBrowserHandler::processMessagePrefix(), prefix);
}

} // namespace
