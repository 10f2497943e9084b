/*
 * Shared helpers for page tests. startEngine trusts the test CA in an NSS database under HOME,
 * then starts the web engine once per process. ShownPage wraps a QWebPage whose handler's opener,
 * alert and save-dialog hooks append to the object's lists instead of reaching the desktop. Its
 * loadFinished connection bumps the counter that waitForLoad and loadAndWait compare against.
 * runScript spins the event loop until a script's callback fires; elementCentre uses it for
 * top-document coordinates, which clickAt feeds to the engine's input widget as a real click.
 */
#include "PageTestSupport.h"

#include "QBrowserApp.h"
#include "QGlobal.h"

#include "TestEnv.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The engine shares its OpenGL contexts with the widgets; that has to be
// said before the application object exists, which the shared test main
// makes.
const bool g_sharedContexts = [] {
    // Runs during static initialisation, so it precedes main; the returned bool exists only so the
    // call can be a namespace-scope initialiser.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// A failing ASSERT here returns from this function only; startEngine carries on after it.
void trustTestCa()
{
    const QString ca = QString::fromStdString(testhttp::TestHttpServer::caCertificatePath());
    ASSERT_FALSE(ca.isEmpty()) << "the test CA could not be made";
    const QString db = QDir::homePath() + QStringLiteral("/.pki/nssdb");
    ASSERT_TRUE(QDir().mkpath(db));
    const QString dbArg = QStringLiteral("sql:") + db;
    // The sql: prefix selects the SQLite-format database and -N creates it with no password. Any
    // non-zero exit fails the test, including -2 when certutil cannot be started.
    ASSERT_EQ(QProcess::execute(QStringLiteral("certutil"), {QStringLiteral("-N"), QStringLiteral("-d"),
                                                             dbArg, QStringLiteral("--empty-password")}),
              0)
        << "certutil (libnss3-tools) is needed";
    // -t C,, marks the added certificate as a CA trusted to issue server certificates.
    ASSERT_EQ(QProcess::execute(QStringLiteral("certutil"),
                                {QStringLiteral("-A"), QStringLiteral("-d"), dbArg, QStringLiteral("-n"),
                                 QStringLiteral("torvane-test-ca"), QStringLiteral("-t"),
                                 QStringLiteral("C,,"), QStringLiteral("-i"), ca}),
              0);
}

} // namespace

namespace pagetest {

QString startEngine()
{
    // Function statics live until process exit, so every later call sees the same folder and the
    // same started app.
    static QString profileFolder;
    static QBrowserApp app;
    if (app.isStarted()) {
        return profileFolder;
    }
    (void)g_sharedContexts;
    trustTestCa();
    QGlobal::init();
    const QString program = testenv::root() + QStringLiteral("/program");
    QDir().mkpath(program);
    // Reads QGlobal::dataPath, so it comes after QGlobal::init.
    profileFolder = QBrowserApp::createProfileFolder(QGlobal::dataPath());
    // A camera and a microphone that exist only inside the engine, so that
    // capture requests get as far as asking the page's handler.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream");
    // The Chromium flag is already in the environment when start runs.
    app.start(program, profileFolder);
    return profileFolder;
}

ShownPage::ShownPage(const QString& url)
{
    startEngine();
    page = std::make_unique<QWebPage>(url);
    QBrowserHandler* h = page->handler();
    // All three hooks capture this and write into this object's lists.
    h->setExternalOpener([this](const QUrl& target) { opened.append(target.toString()); });
    h->setAlertDialog([this](const QString& text) { alerts.append(text); });
    // Returns saveAnswer as it is when the dialog opens, so a test sets it before triggering a
    // save.
    h->setSaveDialog([this](QWidget*, const QString& path) {
        proposed.append(path);
        return saveAnswer;
    });
    // Every finished load is counted, failed ones included; lastLoadOk keeps only the latest
    // result.
    QObject::connect(h, &QWebEnginePage::loadFinished, h, [this](bool ok) {
        ++loadsFinished;
        lastLoadOk = ok;
    });
    page->resize(800, 600);
    page->show();
}

ShownPage::~ShownPage() = default;

// Polls with events processed for up to kWaitMs (30 s); false on timeout.
bool waitForLoad(ShownPage& shown, int before)
{
    return QTest::qWaitFor([&] { return shown.loadsFinished > before; }, kWaitMs);
}

bool loadAndWait(ShownPage& shown, const QString& url)
{
    // The count is read before load starts, so a load that finishes at once is still seen.
    const int before = shown.loadsFinished;
    shown.page->load(url);
    return waitForLoad(shown, before);
}

// runJavaScript is asynchronous; on timeout the non-fatal failure names the script and an invalid
// QVariant is returned.
QVariant runScript(QWebPage* page, const QString& script)
{
    bool done = false;
    QVariant result;
    page->handler()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs)) << script.toStdString();
    return result;
}

QWidget* inputWidget(QWebPage* page)
{
    QWebEngineView* view = page->handler()->getBrowser();
    // Null before the page has a view; the view's focus proxy is the widget that takes the page's
    // input events.
    return view ? view->focusProxy() : nullptr;
}

// The expression is spliced in with arg and must yield an Element. Each enclosing frame adds its
// rectangle's offset plus its border (clientLeft/Top): a centre at (50, 20) inside an iframe at
// (100, 200) with a 2 px border gives (152, 222).
QPoint elementCentre(QWebPage* page, const QString& elementExpression)
{
    const QString script = QStringLiteral("(function() {"
                                          "  var e = %1;"
                                          "  var r = e.getBoundingClientRect();"
                                          "  var x = r.left + r.width / 2, y = r.top + r.height / 2;"
                                          "  var w = e.ownerDocument.defaultView;"
                                          "  while (w.frameElement) {"
                                          "    var f = w.frameElement.getBoundingClientRect();"
                                          "    x += f.left + w.frameElement.clientLeft;"
                                          "    y += f.top + w.frameElement.clientTop;"
                                          "    w = w.parent;"
                                          "  }"
                                          "  return [Math.round(x), Math.round(y)];"
                                          "})()")
                               .arg(elementExpression);
    const QVariantList xy = runScript(page, script).toList();
    EXPECT_EQ(xy.size(), 2) << elementExpression.toStdString();
    // A script error or non-array result gives another list size: non-fatal failure and (0, 0).
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
}

void clickAt(QWebPage* page, const QPoint& position)
{
    QWidget* target = inputWidget(page);
    // The fatal check returns from clickAt only; the caller continues.
    ASSERT_NE(target, nullptr) << "the page has rendered nothing yet";
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, position);
}

void clickElement(QWebPage* page, const QString& elementExpression)
{
    clickAt(page, elementCentre(page, elementExpression));
}

QByteArray png()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Port 0 asks for a free ephemeral port; the server is closed straight after reading it, and 0 is
// returned if binding fails.
int refusedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace pagetest
