// The web-view entry points on a fake backend: when callbacks arrive, what a
// script run gives back and how long it may wait, where the views' widgets
// go, which addresses load, and when the engine's state ends.

#include "WebViewTestSupport.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

using namespace webviewtest;

namespace {

// Converts to a wide string for the entry point; per the script tests below, the call returns once
// the answer arrives, the bound runs out or the view is destroyed.
jsValue runSync(wkeWebView view, const QString& script)
{
    return wkeRunJSW(view, script.toStdWString().c_str());
}

void load(wkeWebView view, const QString& url)
{
    wkeLoadURLW(view, url.toStdWString().c_str());
}

// The execution state is taken from the view, and the text is converted back from a wide string.
QString textOf(wkeWebView view, const jsValue& value)
{
    return QString::fromWCharArray(jsToTempStringW(wkeGlobalExec(view), value));
}

} // namespace

// --- callbacks -------------------------------------------------------------

class WebViewCallbacks : public FakeBackendTest
{
};

TEST_F(WebViewCallbacks, EachKindReachesItsCallbackWithTheViewParamAndText)
{
    wkeWebView view = makeView();
    CallbackLog log;
    log.listenTo(view);
    FakeWebViewPeer* peer = record->lastPeer();

    emit peer->urlChanged(QStringLiteral("http://127.0.0.1/a"));
    emit peer->titleChanged(QStringLiteral("微信登录"));
    emit peer->documentReady();
    emit peer->loadFinished(QStringLiteral("http://127.0.0.1/a"), true);
    emit peer->loadFinished(QStringLiteral("http://127.0.0.1/b"), false);
    // The engine signals from inside its own work; callers hear of it from
    // the event loop.
    EXPECT_TRUE(log.events.isEmpty());
    drainEvents();

    EXPECT_EQ(log.events,
              QStringList({"url http://127.0.0.1/a", "title 微信登录", "ready",
                           "finish http://127.0.0.1/a ok ", "finish http://127.0.0.1/b failed "}));
    // That is one entry per emitted signal, and each entry must be this view's handle.
    ASSERT_EQ(log.views.size(), 5u);
    for (wkeWebView seen : log.views) {
        EXPECT_EQ(seen, view);
    }
}

TEST_F(WebViewCallbacks, ALaterRegistrationReplacesTheCallbackAndNullRemovesIt)
{
    wkeWebView view = makeView();
    CallbackLog first;
    CallbackLog second;
    first.listenTo(view);
    // The second registration replaces the first for all four kinds, so the first log sees
    // nothing, not even the first ready.
    second.listenTo(view);
    FakeWebViewPeer* peer = record->lastPeer();
    emit peer->documentReady();
    drainEvents();
    // A null callback removes only the document-ready registration; the second log's title
    // callback stays.
    wkeOnDocumentReady(view, nullptr, nullptr);
    emit peer->documentReady();
    emit peer->titleChanged(QStringLiteral("t"));
    drainEvents();

    EXPECT_TRUE(first.events.isEmpty());
    EXPECT_EQ(second.events, QStringList({"ready", "title t"}));
}

// Fault: a page that reports its address while it is still being told to
// load would call the dialog back from inside wkeLoadURLW.
TEST_F(WebViewCallbacks, ACallbackRaisedInsideAnEntryPointWaitsForTheEventLoop)
{
    wkeWebView view = makeView();
    CallbackLog log;
    log.listenTo(view);
    // With this flag, the fake emits urlChanged from inside load().
    record->lastPeer()->reportUrlWhileLoading = true;

    load(view, QStringLiteral("http://127.0.0.1/x"));
    // The url event raised inside wkeLoadURLW is held, so the log is still empty when the call
    // returns.
    EXPECT_TRUE(log.events.isEmpty());
    drainEvents();
    EXPECT_EQ(log.events, QStringList({"url http://127.0.0.1/x"}));
}

TEST_F(WebViewCallbacks, NothingReachesTheCallerOnceTheViewIsDestroyed)
{
    wkeWebView view = makeView();
    CallbackLog log;
    log.listenTo(view);
    QPointer<FakeWebViewPeer> peer = record->lastPeer();
    peer->reportUrlWhileLoading = true;

    load(view, QStringLiteral("http://127.0.0.1/x")); // held for the event loop
    // The url event is still queued at this point, and it must be dropped together with the later
    // ready.
    destroyView(view);
    ASSERT_TRUE(peer); // its deletion is deferred, so it can still signal
    emit peer->documentReady();
    drainEvents();

    EXPECT_TRUE(log.events.isEmpty());
    // drainEvents runs the deferred deletion, which clears the guarded pointer.
    EXPECT_FALSE(peer);
}

// --- addresses -------------------------------------------------------------

struct AddressCase
{
    // The address handed to wkeLoadURLW.
    const char* url;
    // Whether the address is expected to reach the peer.
    bool loads;
};

// Makes gtest print the case as its quoted address instead of raw bytes.
void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << '"' << c.url << '"';
}

class WebViewAddresses : public FakeBackendTest, public testing::WithParamInterface<AddressCase>
{
};

// Fault: an address from the server such as "file:" or "javascript:" would
// be handed to the engine.
TEST_P(WebViewAddresses, OnlyHttpAndHttpsLoadAndARefusalIsReportedAsAFailedLoad)
{
    const QString url = QString::fromUtf8(GetParam().url);
    wkeWebView view = makeView();
    CallbackLog log;
    log.listenTo(view);
    FakeWebViewPeer* peer = record->lastPeer();

    load(view, url);
    drainEvents();

    if (GetParam().loads) {
        EXPECT_EQ(peer->loads, QStringList({QUrl(url).toString()}));
        EXPECT_TRUE(log.events.isEmpty());
    } else {
        EXPECT_TRUE(peer->loads.isEmpty());
        // A refused address is reported once as a failed load-finish that carries the refusal
        // reason, and only from the event loop.
        EXPECT_EQ(log.events,
                  QStringList({"finish " + url + " failed only http and https addresses are loaded"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, WebViewAddresses,
    testing::Values(AddressCase{"http://127.0.0.1:8080/connect/qrconnect?appid=wx1&state=2#wechat_redirect",
                                true},
                    AddressCase{"https://open.example.com/connect/qrconnect", true},
                    AddressCase{"HTTP://127.0.0.1/upper-case-scheme", true},
                    AddressCase{"file:///etc/passwd", false}, AddressCase{"javascript:alert(1)", false},
                    AddressCase{"data:text/html,<b>x</b>", false}, AddressCase{"ftp://127.0.0.1/x", false},
                    AddressCase{"http://", false}, AddressCase{"", false}));

// --- scripts ---------------------------------------------------------------

struct ScriptCase
{
    // The case's printed name.
    const char* name;
    // The peer's answer for the script.
    QWebViewPeer::ScriptResult answer;
    // What jsIsNull is expected to report.
    bool isNull;
    // The text that jsToTempStringW is expected to give.
    QString text;
};

void PrintTo(const ScriptCase& c, std::ostream* out)
{
    *out << c.name;
}

class WebViewScriptResults : public FakeBackendTest, public testing::WithParamInterface<ScriptCase>
{
};

TEST_P(WebViewScriptResults, ASynchronousRunGivesTheAnswerAsAValue)
{
    const QString body = QStringLiteral("return value;");
    record->answers->emplace(body, GetParam().answer);
    wkeWebView view = makeView();

    const jsValue value = runSync(view, body);

    EXPECT_EQ(record->lastPeer()->scripts, QStringList({body}));
    EXPECT_EQ(jsIsNull(value), GetParam().isNull);
    EXPECT_EQ(textOf(view, value), GetParam().text);
}

// A null answer is null yet reads as the text "null", while an empty string is not null and reads
// as empty text.
INSTANTIATE_TEST_SUITE_P(Answers, WebViewScriptResults,
                         testing::Values(ScriptCase{"null", std::nullopt, true, QStringLiteral("null")},
                                         ScriptCase{"empty", QString(""), false, QString()},
                                         ScriptCase{"uuid", QStringLiteral("061xYz9AbCdEfGh1"), false,
                                                    QStringLiteral("061xYz9AbCdEfGh1")},
                                         ScriptCase{"chinese", QStringLiteral("二维码已失效"), false,
                                                    QStringLiteral("二维码已失效")}));

class WebViewScripts : public FakeBackendTest
{
};

// Fault: a run whose answer never comes would hold the dialog for good, or
// its late answer would be taken for the next run's.
TEST_F(WebViewScripts, ARunWithoutAnswerGivesNullAfterTheBoundAndItsLateAnswerGoesNowhere)
{
    wkeWebView view = makeView();
    FakeWebViewPeer* peer = record->lastPeer();
    // A 1 ms bound lets the unanswered run end quickly.
    CWebViewLibrary::setScriptTimeout(1);

    const jsValue timedOut = runSync(view, QStringLiteral("return slow;"));
    EXPECT_TRUE(jsIsNull(timedOut));
    // Once the bound has run out, the library no longer reports a wait.
    EXPECT_FALSE(CWebViewLibrary::isWaitingForScript());

    // This answers the timed-out run's callback, which is still queued in the peer, and the fresh
    // run below must not receive it.
    peer->answerPending(QStringLiteral("late"));
    drainEvents();
    // The generous bound is restored so that the fresh run's zero-timer answer is not cut off.
    CWebViewLibrary::setScriptTimeout(kGenerousTimeoutMs);
    record->answers->emplace(QStringLiteral("return fresh;"), QStringLiteral("fresh"));
    EXPECT_EQ(textOf(view, runSync(view, QStringLiteral("return fresh;"))), QStringLiteral("fresh"));
}

// Fault: destroying the view (a dialog closed by a timer) would leave the
// caller waiting for the whole bound.
TEST_F(WebViewScripts, DestroyingTheViewEndsAWaitForIt)
{
    wkeWebView view = makeView();
    bool watchdogFired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] { watchdogFired = true; });
    // The watchdog fires only if the wait lasts 5 s, which is well under the 60 s bound, so it
    // separates an ended wait from one that ran out.
    watchdog.start(5000);
    // This zero timer runs inside runSync's wait and destroys the view that the wait is for.
    QTimer::singleShot(0, [&] { destroyView(view); });

    const jsValue value = runSync(view, QStringLiteral("return never;"));

    EXPECT_TRUE(jsIsNull(value));
    EXPECT_FALSE(watchdogFired);
}

// Fault: a timer or a callback that runs a script during another run's wait
// would nest waits without bound, and a document-ready callback would reach
// the dialog while it is still inside its own script call.
TEST_F(WebViewScripts, ARunAskedForDuringAWaitGetsNullAtOnceAndCallbacksWaitUntilItEnds)
{
    wkeWebView view = makeView();
    FakeWebViewPeer* peer = record->lastPeer();
    wkeWebView other = makeView();
    FakeWebViewPeer* otherPeer = record->lastPeer();
    CallbackLog log;
    log.listenTo(view);
    record->answers->emplace(QStringLiteral("return inner;"), QStringLiteral("inner"));

    bool waitingSeen = false;
    bool nestedWasNull = false;
    QStringList eventsDuringWait;
    // Runs inside the outer wait. It records the wait flag and tries a nested run on another view.
    // It then raises two events that must be held, and finally answers the outer run.
    QTimer::singleShot(0, [&] {
        waitingSeen = CWebViewLibrary::isWaitingForScript();
        nestedWasNull = jsIsNull(runSync(other, QStringLiteral("return inner;")));
        emit peer->documentReady();
        emit peer->urlChanged(QStringLiteral("http://127.0.0.1/next"));
        eventsDuringWait = log.events;
        // "return outer;" has no table entry, so it is the oldest pending script and receives this
        // answer.
        peer->answerPending(QStringLiteral("outer"));
    });

    const jsValue outer = runSync(view, QStringLiteral("return outer;"));

    EXPECT_EQ(textOf(view, outer), QStringLiteral("outer"));
    EXPECT_TRUE(waitingSeen);
    EXPECT_TRUE(nestedWasNull);
    // The nested run returns null without reaching the other page at all.
    EXPECT_TRUE(otherPeer->scripts.isEmpty());
    EXPECT_TRUE(eventsDuringWait.isEmpty());
    // The held events stay held even after runSync returns, until the event loop runs.
    EXPECT_TRUE(log.events.isEmpty());
    drainEvents();
    EXPECT_EQ(log.events, QStringList({"ready", "url http://127.0.0.1/next"}));
}

namespace {

struct ReadingDialog
{
    QStringList seen;

    static void onReady(wkeWebView view, void* param)
    {
        // This run happens while a held callback is being delivered, so it must wait for its own
        // zero-timer answer without letting the held url event slip ahead.
        const jsValue uuid = wkeRunJSW(view, L"return uuid;");
        static_cast<ReadingDialog*>(param)->seen.append(QStringLiteral("ready ") + textOf(view, uuid));
    }
    static void onUrl(wkeWebView, void* param, wkeString url)
    {
        static_cast<ReadingDialog*>(param)->seen.append(QStringLiteral("url ") +
                                                        QString::fromWCharArray(wkeGetStringW(url)));
    }
};

} // namespace

// Fault: callbacks held back during a wait would overtake one another when a
// held document-ready callback itself runs a script.
TEST_F(WebViewScripts, AHeldReadyCallbackMayRunAScriptAndTheCallbacksAfterItKeepTheirOrder)
{
    wkeWebView view = makeView();
    FakeWebViewPeer* peer = record->lastPeer();
    ReadingDialog dialog;
    wkeOnDocumentReady(view, &ReadingDialog::onReady, &dialog);
    wkeOnURLChanged(view, &ReadingDialog::onUrl, &dialog);
    record->answers->emplace(QStringLiteral("return uuid;"), QStringLiteral("061xYz"));

    // Both events are raised inside the outer wait and held. During drainEvents the ready callback
    // runs its own script, and the url event must still come after it.
    QTimer::singleShot(0, [&] {
        emit peer->documentReady();
        emit peer->urlChanged(QStringLiteral("http://127.0.0.1/after"));
        peer->answerPending(QStringLiteral("outer"));
    });
    runSync(view, QStringLiteral("return outer;"));
    drainEvents();

    EXPECT_EQ(dialog.seen, QStringList({"ready 061xYz", "url http://127.0.0.1/after"}));
}

TEST_F(WebViewScripts, AsyncAnswersComeFromTheEventLoopAndNeverForADestroyedView)
{
    wkeWebView view = makeView();
    record->answers->emplace(QStringLiteral("return display;"), QStringLiteral("none"));
    record->answers->emplace(QStringLiteral("return missing;"), std::nullopt);
    QStringList answers;
    // Every answer must name this view and its execution state.
    const wkeRunJSCallback collect = [&](wkeWebView from, jsExecState es, const jsValue& value) {
        EXPECT_EQ(from, view);
        EXPECT_EQ(es, wkeGlobalExec(view));
        answers.append(jsIsNull(value) ? QStringLiteral("<null>") : textOf(from, value));
    };

    wkeRunJSAsyncW(view, L"return display;", collect);
    wkeRunJSAsyncW(view, L"return missing;", collect);
    EXPECT_TRUE(answers.isEmpty());
    drainEvents();
    EXPECT_EQ(answers, QStringList({"none", "<null>"}));

    wkeRunJSAsyncW(view, L"return display;", collect);
    // The run is queued and the view destroyed before the event loop runs, so its answer must
    // never arrive.
    destroyView(view);
    drainEvents();
    EXPECT_EQ(answers.size(), 2);
}

// --- windows ---------------------------------------------------------------

class WebViewWindows : public FakeBackendTest
{
protected:
    void SetUp() override
    {
        FakeBackendTest::SetUp();
        dialog = std::make_unique<QWidget>();
        // The dialog is placed at (200,150) with the frame at (4,52) inside it, so host and screen
        // coordinates differ.
        dialog->setGeometry(200, 150, 728, 536);
        frame = new QFrame(dialog.get());
        frame->setGeometry(4, 52, 720, 480);
        // The dialog is shown because a child's isVisible() is true only when its ancestors are
        // shown.
        dialog->show();
    }

    void TearDown() override
    {
        // The base TearDown destroys the views first, while the frame still exists; resetting the
        // dialog afterwards deletes the frame.
        FakeBackendTest::TearDown();
        dialog.reset();
    }

    // The frame's top-left corner in screen coordinates.
    QPoint frameCorner() const { return frame->mapToGlobal(QPoint(0, 0)); }

    std::unique_ptr<QWidget> dialog;
    QFrame* frame = nullptr;
};

TEST_F(WebViewWindows, AControlWindowIsAHiddenChildPlacedInItsHostsCoordinates)
{
    // The view is tracked so that the fixture destroys it.
    wkeWebView view = track(wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, frame, 10, 20, 300, 330));
    ASSERT_NE(view, nullptr);
    FakeWebViewPeer* peer = record->lastPeer();
    ASSERT_TRUE(peer->widget);

    EXPECT_EQ(peer->widget->parentWidget(), frame);
    // A control window takes its coordinates relative to the frame, and it stays hidden until it
    // is shown.
    EXPECT_EQ(peer->widget->geometry(), QRect(10, 20, 300, 330));
    EXPECT_FALSE(peer->widget->isVisible());
    EXPECT_FALSE(peer->transparent);
    wkeShowWindow(view, true);
    EXPECT_TRUE(peer->widget->isVisible());
}

// Fault: screen coordinates taken as the host's would put the page outside
// the dialog's frame, and moving the dialog would leave it behind.
TEST_F(WebViewWindows, ATransparentWindowIsPlacedInScreenCoordinatesAndFollowsTheDialog)
{
    const QPoint corner = frameCorner();
    wkeWebView view =
        track(wkeCreateWebWindow(WKE_WINDOW_TYPE_TRANSPARENT, frame, corner.x(), corner.y(), 720, 480));
    ASSERT_NE(view, nullptr);
    FakeWebViewPeer* peer = record->lastPeer();
    ASSERT_TRUE(peer->widget);
    EXPECT_EQ(peer->widget->parentWidget(), frame);
    EXPECT_TRUE(peer->transparent);
    // The rectangle was given in screen coordinates from the frame's corner, so it lands at (0,0)
    // inside the frame.
    EXPECT_EQ(peer->widget->geometry(), QRect(0, 0, 720, 480));

    dialog->move(320, 260);
    const QPoint moved = frameCorner();
    // The screen position is taken again after the move; adding (5,6) to the new corner puts the
    // widget at (5,6) in the frame.
    wkeMoveWindow(view, moved.x() + 5, moved.y() + 6, 700, 460);
    EXPECT_EQ(peer->widget->geometry(), QRect(5, 6, 700, 460));
}

TEST_F(WebViewWindows, AWindowlessViewPaintsIntoItsHandleFromTheCorner)
{
    wkeWebView sized = makeView();
    FakeWebViewPeer* sizedPeer = record->lastPeer();
    // These settings are made before any handle exists, and they must all take effect when the
    // handle is set.
    wkeResize(sized, 300, 330);
    wkeSetTransparent(sized, true);
    wkeShowWindow(sized, false);
    wkeSetHandle(sized, frame);
    ASSERT_TRUE(sizedPeer->widget);
    EXPECT_EQ(sizedPeer->widget->parentWidget(), frame);
    EXPECT_EQ(sizedPeer->widget->geometry(), QRect(0, 0, 300, 330));
    EXPECT_FALSE(sizedPeer->widget->isVisible());
    EXPECT_TRUE(sizedPeer->transparent);
    wkeShowWindow(sized, true);
    EXPECT_TRUE(sizedPeer->widget->isVisible());
    // After the handle is set, a resize keeps the widget at the corner and changes only its size.
    wkeResize(sized, 450, 495);
    EXPECT_EQ(sizedPeer->widget->geometry(), QRect(0, 0, 450, 495));

    wkeWebView unsized = makeView();
    FakeWebViewPeer* unsizedPeer = record->lastPeer();
    wkeSetHandle(unsized, frame);
    ASSERT_TRUE(unsizedPeer->widget);
    // A view never given a size fills its handle, and with no wkeShowWindow call it is shown.
    EXPECT_EQ(unsizedPeer->widget->geometry(), QRect(QPoint(0, 0), frame->size()));
    EXPECT_TRUE(unsizedPeer->widget->isVisible());
}

TEST_F(WebViewWindows, ANullParentOrAnUnknownTypeMakesNoWindow)
{
    EXPECT_EQ(wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, nullptr, 0, 0, 10, 10), nullptr);
    EXPECT_FALSE(CWebViewLibrary::lastError().isEmpty());
    // wkeWindowType(0) is treated as an unknown type.
    EXPECT_EQ(wkeCreateWebWindow(wkeWindowType(0), frame, 0, 0, 10, 10), nullptr);
    EXPECT_FALSE(CWebViewLibrary::lastError().isEmpty());
    EXPECT_TRUE(record->peers.isEmpty());
}

TEST_F(WebViewWindows, ADestroyedWindowDisappearsAtOnceAndItsWidgetGoesLater)
{
    // The view is not tracked, because the test destroys it itself.
    wkeWebView view = wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, frame, 0, 0, 300, 330);
    ASSERT_NE(view, nullptr);
    wkeShowWindow(view, true);
    QPointer<QWidget> widget = record->lastPeer()->widget.data();
    ASSERT_TRUE(widget && widget->isVisible());

    wkeDestroyWebView(view);
    ASSERT_TRUE(widget);
    // The widget hides at once but is deleted only later, so it stays alive until the deferred
    // deletion runs.
    EXPECT_FALSE(widget->isVisible());
    drainEvents();
    EXPECT_FALSE(widget);
}

// --- lifecycle -------------------------------------------------------------

class WebViewLifecycle : public FakeBackendTest
{
};

// Fault: a dialog that ends the library while another dialog's view lives
// would pull the engine from under that view.
TEST_F(WebViewLifecycle, FinalizeWaitsForTheLastViewAndALaterViewStartsAfresh)
{
    wkeWebView first = wkeCreateWebView();
    wkeWebView second = wkeCreateWebView();
    ASSERT_TRUE(first && second);
    // Two views share one initialize.
    EXPECT_EQ(record->initializeCount, 1);

    // Finalize only marks the engine for release, and the release happens when the last view goes.
    wkeFinalize();
    EXPECT_EQ(record->releaseCount, 0);
    wkeDestroyWebView(first);
    EXPECT_EQ(record->releaseCount, 0);
    wkeDestroyWebView(second);
    EXPECT_EQ(record->releaseCount, 1);

    makeView();
    // A view made after the release initializes the engine again, bringing the count to 2.
    EXPECT_EQ(record->initializeCount, 2);
}

TEST_F(WebViewLifecycle, AViewMadeAfterAFinalizeCancelsIt)
{
    wkeWebView first = wkeCreateWebView();
    wkeFinalize();
    // A view made after wkeFinalize cancels it, so destroying both views releases nothing.
    wkeWebView second = wkeCreateWebView();
    wkeDestroyWebView(first);
    wkeDestroyWebView(second);
    EXPECT_EQ(record->releaseCount, 0);
    EXPECT_EQ(record->initializeCount, 1);
}

TEST_F(WebViewLifecycle, TheBackendStaysWhileViewsLive)
{
    makeView();
    // Removing the backend is refused while a view lives; TearDown destroys the view first and
    // then succeeds.
    EXPECT_FALSE(CWebViewLibrary::setBackend(nullptr));
}

TEST_F(WebViewLifecycle, AnUnavailableEngineMakesNoViewAndSaysWhy)
{
    record->failure = QStringLiteral("no display");
    QWidget host;
    EXPECT_FALSE(wkeInitializeEx());
    EXPECT_EQ(wkeCreateWebView(), nullptr);
    EXPECT_EQ(wkeCreateWebWindow(WKE_WINDOW_TYPE_CONTROL, &host, 0, 0, 10, 10), nullptr);
    // lastError carries the backend's failure text unchanged.
    EXPECT_EQ(CWebViewLibrary::lastError(), QStringLiteral("no display"));
    EXPECT_TRUE(record->peers.isEmpty());

    record->failure.clear();
    EXPECT_NE(makeView(), nullptr);
    // A later successful initialize clears lastError.
    EXPECT_TRUE(CWebViewLibrary::lastError().isEmpty());
}

// Fault: the dialogs call on without checking that a view was made, and a
// handle may outlive its view.
TEST_F(WebViewLifecycle, EveryEntryPointAcceptsANullOrDestroyedView)
{
    wkeWebView destroyed = wkeCreateWebView();
    wkeDestroyWebView(destroyed);
    QWidget host;
    int asyncAnswers = 0;
    CallbackLog log;
    // Both a null handle and a destroyed handle must be ignored by every entry point, and no call
    // may make a widget, an event or an answer.
    for (wkeWebView view : {wkeWebView(nullptr), destroyed}) {
        log.listenTo(view);
        wkeSetHandle(view, &host);
        wkeShowWindow(view, true);
        wkeMoveWindow(view, 1, 2, 3, 4);
        wkeResize(view, 3, 4);
        wkeSetTransparent(view, true);
        load(view, QStringLiteral("http://127.0.0.1/"));
        EXPECT_EQ(wkeGlobalExec(view), nullptr);
        EXPECT_TRUE(jsIsNull(runSync(view, QStringLiteral("return 1;"))));
        wkeRunJSAsyncW(view, L"return 1;", [&](wkeWebView, jsExecState, const jsValue&) { ++asyncAnswers; });
        wkeDestroyWebView(view);
    }
    // A null execution state with a default value, and a null string, both read as empty text.
    EXPECT_EQ(QString::fromWCharArray(jsToTempStringW(nullptr, jsValue())), QString());
    EXPECT_EQ(QString::fromWCharArray(wkeGetStringW(nullptr)), QString());
    drainEvents();
    EXPECT_EQ(asyncAnswers, 0);
    EXPECT_TRUE(log.events.isEmpty());
    // No widget was attached to host by either handle.
    EXPECT_TRUE(host.children().isEmpty());
}
