// The web-view entry points and QWebBrowser on the real engine, in a process
// that prepared nothing for it (the way the repair tool hosts them), against
// stand-in pages on a local HTTP server.

#include "CWebViewLibrary.h"
#include "QWebBrowser.h"

#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

// Declared inside Qt's namespace, so that argument-dependent lookup finds it for QString whether
// or not Qt is built in a namespace, and gtest prints a failing QString as quoted text rather than
// as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Upper bound for each wait; QTest::qWaitFor returns as soon as its condition holds, so passing
// tests rarely wait this long.
constexpr int kWaitMs = 30000;

// The QR page: fordevtool holds the URL whose last value kUuidScript extracts, and the script
// long-polls /scan-state, showing wx_after_scan only once the server answers "scanned" and
// otherwise asking again.
const char kQrConnectPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Stand-in QR connect</title>
<script>var fordevtool = "https://lp.open.example/connect/l/qrconnect?uuid=061xYz9AbCdEfGh1";</script>
</head><body>
<img id="qrcode" alt="">
<div id="wx_after_scan" style="display:none">扫描成功</div>
<script>
function waitForScan() {
  var request = new XMLHttpRequest();
  request.open("GET", "/scan-state");
  request.onload = function() {
    if (request.responseText === "scanned") {
      document.getElementById("wx_after_scan").style.display = "block";
    } else {
      waitForScan();
    }
  };
  request.send();
}
waitForScan();
</script>
</body></html>)";

const char kPlainPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Stand-in</title></head><body><p>plain</p></body></html>)";

// Its image is served 300 ms late, which holds back the end of loading well after the document
// itself is ready.
const char kSlowImagePage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Slow image</title></head>
<body><img src="/slow.png" alt=""></body></html>)";

// The pattern takes everything after the last '=', so on the page's fordevtool it matches
// "061xYz9AbCdEfGh1"; the one-element match array comes back as that text.
const QString kUuidScript =
    QStringLiteral("var reg = new RegExp(\"[^=]+$\",\"g\"); return fordevtool.match(reg);");
// Reads the inline style: "none" until the scan is reported, then "block".
const QString kScanScript =
    QStringLiteral("return document.getElementById(\"wx_after_scan\").style.display;");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

class WebViewEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << m_server.errorString();
        m_server.setRoute("/connect/qrconnect", {200, kQrConnectPage, "text/html; charset=utf-8"});
        m_server.setRoute("/plain", {200, kPlainPage, "text/html; charset=utf-8"});
        // Serves the same page as /plain under another URL, so the finish events of two
        // navigations can be told apart.
        m_server.setRoute("/second", {200, kPlainPage, "text/html; charset=utf-8"});
        m_server.setRoute("/slow-image", {200, kSlowImagePage, "text/html; charset=utf-8"});
        testhttp::CannedResponse slow{200, "not really an image", "image/png"};
        slow.delay = std::chrono::milliseconds(300);
        m_server.setRoute("/slow.png", slow);
        // Answers once the test has the code scanned (a long poll, so that
        // the hidden page's throttled timers play no part).
        m_server.setRoute("/scan-state", [this](const testhttp::RecordedRequest&) {
            // Waits at most 2000 × 10 ms = 20 s, ending early when the test marks the code scanned
            // or TearDown starts; after a timeout it answers "waiting" and the page polls again.
            for (int i = 0; i < 2000 && !m_scanned && !m_ending; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return testhttp::CannedResponse{200, m_scanned ? "scanned" : "waiting"};
        });
    }

    // The engine's state goes with its last view, and with it the
    // connections it keeps open to the server, which would otherwise hold up
    // the server's end.
    void TearDown() override
    {
        m_ending = true;
        wkeFinalize();
        // Runs the deleteLater deletions queued so far, as no event loop runs after the test, so
        // they happen before the server stops and the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.stop();
    }

    QString url(const char* path) const { return qs(m_server.url(path)); }

    testhttp::TestHttpServer m_server;
    // Read by the scan-state handler while it waits, and set by the test body (m_scanned) or
    // TearDown (m_ending); hence atomic.
    std::atomic<bool> m_scanned{false};
    std::atomic<bool> m_ending{false};
};

// Records callbacks as text lines in arrival order, so a test can compare the whole sequence at
// once; each callback's param is the Events object given when it was registered.
struct Events
{
    QStringList list;

    static void onReady(wkeWebView, void* param) { static_cast<Events*>(param)->list.append("ready"); }
    static void onFinish(wkeWebView, void* param, wkeString url, wkeLoadingResult result, wkeString)
    {
        static_cast<Events*>(param)->list.append(
            QStringLiteral("finish %1 %2")
                .arg(QString::fromWCharArray(wkeGetStringW(url)))
                .arg(result == WKE_LOADING_SUCCEEDED ? QStringLiteral("ok") : QStringLiteral("failed")));
    }
    static void onTitle(wkeWebView, void* param, wkeString title)
    {
        static_cast<Events*>(param)->list.append(QStringLiteral("title ") +
                                                 QString::fromWCharArray(wkeGetStringW(title)));
    }
};

} // namespace

// Fault: with the engine's widget library loaded only after the application
// object exists (by the engine module, with the first view), the engine
// would run without shared OpenGL contexts unless every host set them up.
TEST_F(WebViewEngine, AHostThatPreparedNothingGetsSharedOpenGlContexts)
{
    ASSERT_TRUE(wkeInitializeEx()) << CWebViewLibrary::lastError().toStdString();
    // Only initialization has run here; the test itself creates no context, so a valid global
    // share context must come from the engine's setup.
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->isValid());
}

// Fault: an engine module taken from anywhere but the folder of libVestra.so
// (the working folder, the library search path) could be anybody's.
TEST_F(WebViewEngine, TheEngineComesFromTheModuleBesideLibVestra)
{
    ASSERT_TRUE(wkeInitializeEx()) << CWebViewLibrary::lastError().toStdString();
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // canonicalFilePath resolves links, so the path matches the resolved one that /proc/self/maps
    // lists for the loaded module.
    const QString module = QDir(QFileInfo(testenv::binDir()).canonicalFilePath())
                               .filePath(QStringLiteral("libVestraWebEngine.so"));
    EXPECT_TRUE(mapped.contains(module.toUtf8())) << module.toStdString();
    EXPECT_TRUE(mapped.contains("libQt5WebEngineCore"));
}

// Fault: a synchronous run made from a ready callback would never get its
// answer, as the engine's work waits for the event loop that the callback
// holds up.
TEST_F(WebViewEngine, TheQrUuidIsReadFromTheReadyPage)
{
    QWebBrowser browser;
    ASSERT_TRUE(browser.isValid()) << CWebViewLibrary::lastError().toStdString();
    QString uuid;
    // The script runs synchronously inside the ready handler itself; the URL filter keeps it to
    // the connect page.
    QObject::connect(&browser, &QWebBrowser::signal_ready, [&] {
        if (browser.url().contains(QStringLiteral("/connect/"), Qt::CaseInsensitive)) {
            uuid = browser.runJavaScript(kUuidScript);
        }
    });

    browser.loadUrl(url("/connect/qrconnect?appid=wx1&state=2"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !uuid.isEmpty(); }, kWaitMs));
    EXPECT_EQ(uuid, QStringLiteral("061xYz9AbCdEfGh1"));
    // The query string must survive unchanged in the reported URL.
    EXPECT_EQ(browser.url(), url("/connect/qrconnect?appid=wx1&state=2"));
}

TEST_F(WebViewEngine, TheScanPollStopsWhenTheElementShows)
{
    QWebBrowser browser;
    QSignalSpy ready(&browser, &QWebBrowser::signal_ready);
    browser.loadUrl(url("/connect/qrconnect"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() > 0; }, kWaitMs));

    QStringList answers;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Asynchronous runs every 10 ms; an answer arriving after the timer stopped is dropped, so
        // only the first non-"none" answer is recorded.
        browser.runJavaScriptAsync(kScanScript, &poll, [&](const QString& display) {
            if (!poll.isActive()) {
                return;
            }
            answers.append(display);
            if (display != QLatin1String("none")) {
                poll.stop();
            }
        });
    });
    poll.start();

    // Two "none" answers prove the poll keeps running before the scan; setting m_scanned then
    // releases the long poll and the page shows the element.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() >= 2; }, kWaitMs));
    EXPECT_TRUE(poll.isActive());
    m_scanned = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }, kWaitMs));

    EXPECT_EQ(answers.last(), QStringLiteral("block"));
    // Only the last answer may differ from "none", e.g. ["none", "none", "block"].
    EXPECT_EQ(answers.count(QStringLiteral("none")), answers.size() - 1);
}

TEST_F(WebViewEngine, ScriptsRunAsFunctionBodiesAndGiveTextOrNull)
{
    wkeWebView view = wkeCreateWebView();
    ASSERT_NE(view, nullptr) << CWebViewLibrary::lastError().toStdString();
    Events events;
    wkeOnLoadingFinish(view, &Events::onFinish, &events);
    wkeLoadURLW(view, url("/plain").toStdWString().c_str());
    // Waits for the end of loading so document.title and the page's globals exist before any
    // script runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.list.isEmpty(); }, kWaitMs));

    const struct
    {
        const char* script;
        bool isNull;
        QString text;
    } cases[] = {
        {"return null;", true, {}},
        {"return undefined;", true, {}},
        {"", true, {}},
        {"return missingVariable.value;", true, {}}, // throws
        {"return 'abc='.match(new RegExp('[^=]+$', 'g'));", true, {}},
        {"return 'a=b=061xYz'.match(new RegExp('[^=]+$', 'g'));", false, QStringLiteral("061xYz")},
        {"return 42;", false, QStringLiteral("42")},
        {"return [1, 'b'];", false, QStringLiteral("1,b")},
        {"return '';", false, QString()},
        {"return 'x'; // a closing comment", false, QStringLiteral("x")},
        {"return document.title;", false, QStringLiteral("Stand-in")},
        {"return '二维码已失效';", false, QStringLiteral("二维码已失效")},
    };
    for (const auto& c : cases) {
        const jsValue value = wkeRunJSW(view, QString::fromUtf8(c.script).toStdWString().c_str());
        // Text is compared only for non-null values.
        EXPECT_EQ(jsIsNull(value), c.isNull) << c.script;
        if (!c.isNull) {
            EXPECT_EQ(QString::fromWCharArray(jsToTempStringW(wkeGlobalExec(view), value)), c.text)
                << c.script;
        }
    }
    wkeDestroyWebView(view);
}

// Fault: taking the end of loading for a ready document would keep the
// dialog waiting for every image; missing a later document would stop the
// login after the first navigation.
TEST_F(WebViewEngine, EachDocumentIsReadyBeforeItsLoadEnds)
{
    wkeWebView view = wkeCreateWebView();
    ASSERT_NE(view, nullptr) << CWebViewLibrary::lastError().toStdString();
    Events events;
    wkeOnDocumentReady(view, &Events::onReady, &events);
    wkeOnLoadingFinish(view, &Events::onFinish, &events);

    // The delayed image keeps loading open, so "ready" must arrive before "finish"; both events
    // are awaited before the second navigation starts.
    wkeLoadURLW(view, url("/slow-image").toStdWString().c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.list.size() >= 2; }, kWaitMs));
    wkeLoadURLW(view, url("/second").toStdWString().c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.list.size() >= 4; }, kWaitMs));

    // "finish" lines carry the URL, so the second document's events are told apart from the
    // first's.
    EXPECT_EQ(events.list, QStringList({"ready", "finish " + url("/slow-image") + " ok", "ready",
                                        "finish " + url("/second") + " ok"}));
    wkeDestroyWebView(view);
}

TEST_F(WebViewEngine, AWindowIsAChildOfTheDialogsFrameAndReportsItsTitle)
{
    QWidget dialog;
    // The frame sits below a 62-pixel band of the 392-pixel dialog and fills the rest, 300 × 330.
    dialog.resize(300, 392);
    auto* frame = new QFrame(&dialog);
    frame->setGeometry(0, 62, 300, 330);
    dialog.show();
    // Placed at 0,0 of the frame with the frame's full size, so the engine's widget is expected to
    // cover exactly that area.
    wkeWebView view = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, frame, 0, 0, 300, 330);
    ASSERT_NE(view, nullptr) << CWebViewLibrary::lastError().toStdString();
    Events events;
    wkeOnTitleChanged(view, &Events::onTitle, &events);
    wkeShowWindow(view, true);

    wkeLoadURLW(view, url("/plain").toStdWString().c_str());
    // The title callback doubles as the sign that the page has loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.list.contains("title Stand-in"); }, kWaitMs));

    QWidget* shown = nullptr;
    // Only direct children count, so a view nested deeper in the frame fails the test.
    for (QWidget* child : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->inherits("QWebEngineView")) {
            shown = child;
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->geometry(), QRect(0, 0, 300, 330));
    wkeDestroyWebView(view);
    // Destroying the view must also hide its widget.
    EXPECT_FALSE(shown->isVisible());
}
