// The page functions win_close, win_minimized and win_maximized in a page of
// the browser's own handler and request context, with Pellora running the
// engine's children.

#include "EngineFixture.h"
#include "QBrowserHandler.h"
#include "QRequestContextHandler.h"
#include "WindowFunctions.h"

#include "TestHttpServer.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kPageWaitMs = 30000;

// Each frame reports, from its first script, what it finds under the three
// names and what calling them gives, then ends with its probe line; the
// messages of a frame arrive in the order the frame sent them, so once the
// probe line is there every message of that frame is.
const char kProbePage[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script>
(function () {
  var names = ['win_close', 'win_minimized', 'win_maximized'];
  var facts = names.map(function (n) {
    var d = Object.getOwnPropertyDescriptor(window, n);
    return typeof window[n] + '/' + (d ? [d.writable, d.enumerable, d.configurable].join('/') : 'none') +
        '/' + (typeof window[n] === 'function' ? window[n].name : '');
  }).join(',');
  var results = [], threw = false;
  try {
    results.push(win_close(), win_minimized(), win_maximized(1, 'x', {}), win_maximized());
  } catch (e) {
    threw = true;
  }
  console.log('probe:LABEL:' + facts + ':' + results.map(String).join(',') + ':' + threw);
})();
</script></head><body>LABEL FRAMES</body></html>
)HTML";

// A page that sets win_close itself, deletes win_minimized, and reports.
const char kOwnPage[] = R"HTML(<!doctype html><html><head><script>
window.win_close = function () { console.log('own:called'); };
win_close();
delete window.win_minimized;
console.log('probe:own:' + typeof win_minimized + ':' + typeof win_maximized);
</script></head><body>own</body></html>
)HTML";

// A page that declares its own win_close.
const char kDeclaredPage[] = R"HTML(<!doctype html><html><head><script>
function win_close() { console.log('declared:called'); }
win_close();
console.log('probe:declared:');
</script></head><body>declared</body></html>
)HTML";

// A page that silences console.log before it calls a function.
const char kSilencedPage[] = R"HTML(<!doctype html><html><head><script>
console.log = function () {};
win_close();
console.info('probe:silenced:');
</script></head><body>silenced</body></html>
)HTML";

const char kFunctionFacts[] = "function/true/true/true/win_close,function/true/true/true/win_minimized,"
                              "function/true/true/true/win_maximized";
const char kCallResults[] = "undefined,undefined,undefined,undefined";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Records every console message of the page on its way into the handler.
class RecordingHandler : public QBrowserHandler
{
public:
    using QBrowserHandler::QBrowserHandler;

    QStringList messages;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override
    {
        messages.append(message);
        QBrowserHandler::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
    }
};

class WindowFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        enginefixture::engine();
        for (testhttp::TestHttpServer* server : {&m_server, &m_otherServer}) {
            server->setRoute("/page", [this](const testhttp::RecordedRequest& request) {
                return probePage(QUrlQuery(QString::fromStdString(request.query)));
            });
            server->setRoute("/own", html(kOwnPage));
            server->setRoute("/declared", html(kDeclaredPage));
            server->setRoute("/silenced", html(kSilencedPage));
            ASSERT_TRUE(server->start()) << server->errorString();
        }
        m_profile = QRequestContextHandler::createContext();
        m_handler = std::make_unique<RecordingHandler>(m_profile.get());
        m_view = std::make_unique<QWebEngineView>();
        m_handler->attachBrowser(m_view.get());
        m_view->resize(800, 600);
        m_view->show();
    }

    void TearDown() override
    {
        // The view before its page, the page before its profile.
        m_view.reset();
        m_handler.reset();
        m_profile.reset();
    }

    static testhttp::CannedResponse html(const std::string& body)
    {
        testhttp::CannedResponse response;
        response.body = body;
        response.contentType = "text/html";
        return response;
    }

    // The probe page for the label "n"; with "frames", three sub-frames:
    // same origin, another port (cross-origin), another host (cross-site).
    testhttp::CannedResponse probePage(const QUrlQuery& query) const
    {
        const std::string label = query.queryItemValue(QStringLiteral("n")).toStdString();
        std::string frames;
        if (query.hasQueryItem(QStringLiteral("frames"))) {
            frames = "<iframe src=\"/page?n=" + label + "-same\"></iframe>" + "<iframe src=\"" +
                     m_otherServer.url("/page?n=" + label + "-port") + "\"></iframe>" +
                     "<iframe src=\"http://localhost:" + std::to_string(m_server.port()) +
                     "/page?n=" + label + "-site\"></iframe>";
        }
        return html(replaced(replaced(kProbePage, "LABEL", label), "FRAMES", frames));
    }

    QStringList framesOf(const QString& label) const
    {
        return {label, label + QStringLiteral("-same"), label + QStringLiteral("-port"),
                label + QStringLiteral("-site")};
    }

    // The probe line of the frame, once it has arrived.
    QString probeOf(const QString& frame) const
    {
        const QString start = QStringLiteral("probe:%1:").arg(frame);
        for (const QString& message : m_handler->messages) {
            if (message.startsWith(start)) {
                return message;
            }
        }
        return QString();
    }

    bool waitForProbes(const QStringList& frames) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString& frame : frames) {
                    if (probeOf(frame).isEmpty()) {
                        return false;
                    }
                }
                return true;
            },
            kPageWaitMs);
    }

    // How many messages of each window function the handler was given.
    std::map<QString, int> sent() const
    {
        std::map<QString, int> counts;
        for (const QString& name : CWindowFunctions::names()) {
            counts[name] = int(m_handler->messages.count(QBrowserHandler::processMessagePrefix() + name));
        }
        return counts;
    }

    static std::map<QString, int> expectedSent(int closes, int minimizes, int maximizes)
    {
        return {{QStringLiteral("win_close"), closes},
                {QStringLiteral("win_minimized"), minimizes},
                {QStringLiteral("win_maximized"), maximizes}};
    }

    void expectProbes(const QStringList& frames) const
    {
        for (const QString& frame : frames) {
            EXPECT_EQ(probeOf(frame).toStdString(), QStringLiteral("probe:%1:%2:%3:false")
                                                        .arg(frame, kFunctionFacts, kCallResults)
                                                        .toStdString());
        }
    }

    QString evaluate(const QString& script) const
    {
        QString result;
        bool done = false;
        m_handler->runJavaScript(script, [&](const QVariant& value) {
            result = value.toString();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kPageWaitMs)) << script.toStdString();
        return result;
    }

    testhttp::TestHttpServer m_server;
    testhttp::TestHttpServer m_otherServer;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<RecordingHandler> m_handler;
    std::unique_ptr<QWebEngineView> m_view;
};

// Catches the functions missing in sub-frames (the script not run there), in
// frames of another origin or site (another render process), or after a
// reload or navigation; defined only after the page's first script; not
// ordinary writable and deletable properties; a return value or an exception
// that the page sees; a call that sends nothing, or twice (the script put in
// twice), or a message that carries the call's arguments in its name.
TEST_F(WindowFunctionsTest, EveryFrameEveryNavigationOneMessagePerCall)
{
    const QStringList first = framesOf(QStringLiteral("first"));
    m_handler->load(QUrl(QString::fromStdString(m_server.url("/page?n=first&frames=1"))));
    ASSERT_TRUE(waitForProbes(first)) << m_handler->messages.join(QLatin1Char('\n')).toStdString();
    expectProbes(first);
    // Four frames, each: win_close, win_minimized, win_maximized twice.
    EXPECT_EQ(sent(), expectedSent(4, 4, 8));

    m_handler->messages.clear();
    m_handler->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(waitForProbes(first)) << m_handler->messages.join(QLatin1Char('\n')).toStdString();
    expectProbes(first);
    EXPECT_EQ(sent(), expectedSent(4, 4, 8));

    m_handler->messages.clear();
    const QStringList second = framesOf(QStringLiteral("second"));
    m_handler->load(QUrl(QString::fromStdString(m_server.url("/page?n=second&frames=1"))));
    ASSERT_TRUE(waitForProbes(second)) << m_handler->messages.join(QLatin1Char('\n')).toStdString();
    expectProbes(second);
    EXPECT_EQ(sent(), expectedSent(4, 4, 8));
}

// Catches the per-run prefix showing in the functions' source text, which
// would let any page send messages under the browser's name.
TEST_F(WindowFunctionsTest, SourceTextHidesThePrefix)
{
    m_handler->load(QUrl(QString::fromStdString(m_server.url("/page?n=source"))));
    ASSERT_TRUE(waitForProbes({QStringLiteral("source")}));
    const QString text =
        evaluate(QStringLiteral("String(win_close) + String(win_minimized) + String(win_maximized)"));
    ASSERT_FALSE(text.isEmpty());
    const QString prefix = QBrowserHandler::processMessagePrefix();
    EXPECT_FALSE(text.contains(prefix)) << text.toStdString();
    const QString token = prefix.section(QLatin1Char(':'), -2, -2);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(text.contains(token)) << text.toStdString();
}

struct OwnCase
{
    const char* path;
    const char* probe;
    const char* ownCall; // the page's own function ran; nullptr: none
    std::map<QString, int> sent;
};

// Catches the browser's functions forced onto a page that set or declared its
// own (a message sent where the page's function should run), a deleted
// function that comes back, and messages lost because the page replaced
// console.log after the functions were defined.
TEST_F(WindowFunctionsTest, PagesOwnValuesWin)
{
    const OwnCase cases[] = {
        {"/own", "probe:own:undefined:function", "own:called", {}},
        {"/declared", "probe:declared:", "declared:called", {}},
        {"/silenced", "probe:silenced:", nullptr, {{QStringLiteral("win_close"), 1}}},
    };
    for (const OwnCase& c : cases) {
        SCOPED_TRACE(c.path);
        m_handler->messages.clear();
        m_handler->load(QUrl(QString::fromStdString(m_server.url(c.path))));
        const QString frame = QString::fromLatin1(c.probe).section(QLatin1Char(':'), 1, 1);
        ASSERT_TRUE(waitForProbes({frame})) << m_handler->messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(probeOf(frame), QString::fromLatin1(c.probe));
        if (c.ownCall) {
            EXPECT_EQ(m_handler->messages.count(QString::fromLatin1(c.ownCall)), 1);
        }
        std::map<QString, int> expected = expectedSent(0, 0, 0);
        for (const auto& [name, count] : c.sent) {
            expected[name] = count;
        }
        EXPECT_EQ(sent(), expected);
    }
}

} // namespace
