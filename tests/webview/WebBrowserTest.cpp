// QWebBrowser, the login dialog's hidden page, on a fake backend: its
// signals, its address, its script results and its end.

#include "QWebBrowser.h"

#include "WebViewTestSupport.h"

#include <QSignalSpy>

using namespace webviewtest;

namespace {

// This text is also the answer-table key, so the tests register answers under exactly this string.
const QString kUuidScript =
    QStringLiteral("var reg = new RegExp(\"[^=]+$\",\"g\"); return fordevtool.match(reg);");

} // namespace

class WebBrowser : public FakeBackendTest
{
};

TEST_F(WebBrowser, EveryReadyDocumentSignalsAndUrlHoldsTheLatestAddress)
{
    QWebBrowser browser;
    ASSERT_TRUE(browser.isValid());
    // The browser is expected to make its page while it is constructed, so the newest peer is that
    // page.
    FakeWebViewPeer* peer = record->lastPeer();
    QSignalSpy ready(&browser, &QWebBrowser::signal_ready);
    QStringList seenBySlot;
    // The slot records the signal's argument together with browser.url(), which checks that url()
    // is already updated when the signal arrives.
    QObject::connect(&browser, &QWebBrowser::signal_url_changed,
                     [&](const QString& url) { seenBySlot.append(url + QLatin1Char('|') + browser.url()); });
    EXPECT_TRUE(browser.url().isEmpty());

    browser.loadUrl(QStringLiteral("http://127.0.0.1/connect/qrconnect"));
    EXPECT_EQ(peer->loads, QStringList({"http://127.0.0.1/connect/qrconnect"}));
    emit peer->urlChanged(QStringLiteral("http://127.0.0.1/connect/qrconnect"));
    emit peer->documentReady();
    emit peer->urlChanged(QStringLiteral("http://127.0.0.1/connect/confirm"));
    emit peer->documentReady();
    // Page signals reach the browser only from the event loop, so nothing is counted until the
    // events are drained.
    drainEvents();

    EXPECT_EQ(ready.count(), 2);
    EXPECT_EQ(browser.url(), QStringLiteral("http://127.0.0.1/connect/confirm"));
    EXPECT_EQ(seenBySlot,
              QStringList({"http://127.0.0.1/connect/qrconnect|http://127.0.0.1/connect/qrconnect",
                           "http://127.0.0.1/connect/confirm|http://127.0.0.1/connect/confirm"}));
}

// The login dialog reads the QR code's uuid from inside its ready slot.
TEST_F(WebBrowser, AReadySlotReadsThePageSynchronously)
{
    // The answer comes from a zero timer, so the synchronous run inside the ready slot must keep
    // the event loop turning until that timer fires.
    record->answers->emplace(kUuidScript, QStringLiteral("061xYz9AbCdEfGh1"));
    QWebBrowser browser;
    QString uuid;
    QObject::connect(&browser, &QWebBrowser::signal_ready,
                     [&] { uuid = browser.runJavaScript(kUuidScript); });

    // The ready slot runs during drainEvents, and its runJavaScript call waits there for the
    // table's answer.
    emit record->lastPeer()->documentReady();
    drainEvents();

    EXPECT_EQ(uuid, QStringLiteral("061xYz9AbCdEfGh1"));
}

TEST_F(WebBrowser, ANullResultIsEmptyTextAndAStringIsItself)
{
    // A null answer and an empty string both become a null QString, while the texts "none" and
    // "null" come back unchanged.
    const struct
    {
        QString script;
        QWebViewPeer::ScriptResult answer;
        QString expected;
    } cases[] = {
        {QStringLiteral("return null;"), std::nullopt, QString()},
        {QStringLiteral("return '';"), QString(""), QString()},
        {QStringLiteral("return 'none';"), QStringLiteral("none"), QStringLiteral("none")},
        {QStringLiteral("return 'null';"), QStringLiteral("null"), QStringLiteral("null")},
    };
    for (const auto& c : cases) {
        record->answers->emplace(c.script, c.answer);
    }
    QWebBrowser browser;
    for (const auto& c : cases) {
        EXPECT_EQ(browser.runJavaScript(c.script), c.expected) << c.script.toStdString();
    }
}

TEST_F(WebBrowser, AScriptWithoutAnswerGivesEmptyText)
{
    QWebBrowser browser;
    // This script has no table entry, so it stays pending; with a 1 ms bound the run gives up and
    // returns empty text.
    CWebViewLibrary::setScriptTimeout(1);
    EXPECT_EQ(browser.runJavaScript(kUuidScript), QString());
}

TEST_F(WebBrowser, AsyncResultsReachALiveContextOnly)
{
    record->answers->emplace(QStringLiteral("return display;"), QStringLiteral("block"));
    record->answers->emplace(QStringLiteral("return missing;"), std::nullopt);
    QWebBrowser browser;
    QObject context;
    QStringList results;
    const auto collect = [&](const QString& result) { results.append(result); };

    browser.runJavaScriptAsync(QStringLiteral("return display;"), &context, collect);
    browser.runJavaScriptAsync(QStringLiteral("return missing;"), &context, collect);
    // Neither answer has arrived yet, because the fake answers only from a zero timer.
    EXPECT_TRUE(results.isEmpty());
    drainEvents();
    // The null answer reaches the callback as an empty string, and the answers keep the order of
    // their runs.
    EXPECT_EQ(results, QStringList({"block", ""}));

    auto gone = std::make_unique<QObject>();
    browser.runJavaScriptAsync(QStringLiteral("return display;"), gone.get(), collect);
    // The context is deleted before its answer is delivered, so collect must not run and the count
    // stays at 2.
    gone.reset();
    drainEvents();
    EXPECT_EQ(results.size(), 2);
}

// Fault: ending the library from one dialog while another's page lives.
TEST_F(WebBrowser, ItsEndReleasesTheEngineOnlyWhenNoOtherViewLives)
{
    // This extra view keeps the engine in use: the browser's end leaves releaseCount at 0, and
    // destroying the view brings it to 1. A browser alone then starts the engine afresh and
    // releases it on its own end, giving 2.
    wkeWebView other = makeView();
    {
        QWebBrowser browser;
    }
    EXPECT_EQ(record->releaseCount, 0);
    destroyView(other);
    EXPECT_EQ(record->releaseCount, 1);

    {
        QWebBrowser browser;
    }
    EXPECT_EQ(record->releaseCount, 2);
}

TEST_F(WebBrowser, WithoutAnEngineItLoadsNothingAndNeverSignals)
{
    // initialize() now fails with this text, so the browser gets no page.
    record->failure = QStringLiteral("no display");
    QWebBrowser browser;
    QSignalSpy ready(&browser, &QWebBrowser::signal_ready);
    QStringList results;

    EXPECT_FALSE(browser.isValid());
    browser.loadUrl(QStringLiteral("http://127.0.0.1/"));
    EXPECT_EQ(browser.runJavaScript(kUuidScript), QString());
    browser.runJavaScriptAsync(kUuidScript, &browser, [&](const QString& result) { results.append(result); });
    EXPECT_TRUE(results.isEmpty());
    drainEvents();

    // Even without an engine, the async callback runs once with empty text, and it does so from
    // the event loop rather than inside the call.
    EXPECT_EQ(results, QStringList({""}));
    EXPECT_TRUE(record->peers.isEmpty());
    EXPECT_EQ(ready.count(), 0);
    EXPECT_TRUE(browser.url().isEmpty());
}
