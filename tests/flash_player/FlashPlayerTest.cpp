#include "MovieView.h"
#include "PageTestSupport.h"
#include "QBrowserApp.h"
#include "QPlayerSchemeHandler.h"
#include "QWebTab.h"

#include "StreamingServer.h"
#include "SwfWriter.h"
#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

namespace {

using namespace pagetest;

// The engine learns of the player's scheme only before the application
// object exists, which the shared test main makes.
const bool g_schemeRegistered = [] {
    QPlayerSchemeHandler::registerScheme();
    return true;
}();

QString localFile(const QString& name, const QByteArray& bytes)
{
    const QString path = testenv::root() + QStringLiteral("/swf/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(swftest::writeFile(path, bytes));
    return path;
}

// The tabs' copies of web SWFs, in every tab's folder.
QFileInfoList swfCopies()
{
    const QDir temporary(QDir::tempPath());
    QFileInfoList files;
    for (const QString& folder : temporary.entryList({QStringLiteral("ambrel-swf-*")}, QDir::Dirs)) {
        files += QDir(temporary.filePath(folder)).entryInfoList(QDir::Files);
    }
    return files;
}

// Counts what the page's player scheme was asked for.
struct RequestLog
{
    explicit RequestLog(QWebPage* page)
    {
        if (QPlayerSchemeHandler* handler = QPlayerSchemeHandler::of(page->handler()->profile())) {
            QObject::connect(handler, &QPlayerSchemeHandler::requestHandled, handler,
                             [this](const QUrl& url, bool) { urls.append(url.toString()); });
        }
    }
    QStringList urls;
};

class FlashPlayer : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        (void)g_schemeRegistered;
        startEngine();
        ASSERT_TRUE(QBrowserApp::useFlashPlayer(testenv::binDir())) << "no player files in the build's bin";
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_server.setRoute("/favicon.ico", testhttp::CannedResponse{404});
    }

    void TearDown() override
    {
        QBrowserApp::useFlashPlayer(testenv::binDir());
        m_server.stop();
    }

    QString serve(const std::string& path, const std::string& html)
    {
        m_server.setRoute(path, testhttp::CannedResponse{200, html, "text/html; charset=utf-8"});
        return qs(m_server.url(path));
    }

    void serveMovie(const swftest::Movie& movie)
    {
        const QByteArray bytes = swftest::swf(movie);
        m_server.setRoute("/movie.swf", testhttp::CannedResponse{200, bytes.toStdString(),
                                                                 "application/x-shockwave-flash"});
    }

    testhttp::TestHttpServer m_server;
};

// Catches a local SWF offered for download ("Save As") instead of played, a
// tab without the file's name, a player waiting for a click, a stage that
// does not fill the tab with its aspect kept, for both kinds of file, and the
// play page's "file:////path" taken for another file.
TEST_F(FlashPlayer, LocalSwfPlaysInItsTabUnderItsName)
{
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "CWS" : "FWS");
        swftest::Movie movie;
        movie.compressed = compressed;
        const QString name = compressed ? QStringLiteral("compressed.swf") : QStringLiteral("movie.swf");
        const QString path = localFile(name, swftest::swf(movie));
        // The play page's own form, "file:///" and the path, for one of them.
        ShownPage shown(compressed ? QStringLiteral("file:///") + path
                                   : QUrl::fromLocalFile(path).toString());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.page->tab()->title() == name; }, kWaitMs))
            << shown.page->tab()->title().toStdString();
        EXPECT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 800, 600), movie));
        // The address field shows the file, and the file was never offered for saving.
        EXPECT_EQ(shown.page->url(), QUrl::fromLocalFile(path).toString());
        EXPECT_TRUE(shown.proposed.isEmpty()) << shown.proposed.join(' ').toStdString();
        if (!compressed) {
            grabView(shown.page.get()).save(testenv::artifactsDir() + QStringLiteral("/flash_local_swf.png"));
        }
    }
}

// Catches a bad file handed to the player without a word, or a message that
// is not the one for what is wrong with the file.
TEST_F(FlashPlayer, BadFilesShowAShortMessageInTheirTab)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        QPlayerSchemeHandler::SwfCheck check;
    } cases[] = {
        {"empty.swf", QByteArray(), QPlayerSchemeHandler::SwfCheck::Empty},
        {"page.swf", QByteArray("<html><body>hello</body></html>"), QPlayerSchemeHandler::SwfCheck::NotSwf},
        {"cut.swf", swftest::damaged(swftest::Movie()), QPlayerSchemeHandler::SwfCheck::Damaged},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        ShownPage shown(QUrl::fromLocalFile(localFile(name, c.bytes)).toString());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.page->tab()->title() == name; }, kWaitMs));
        EXPECT_EQ(runScript(shown.page.get(),
                            QStringLiteral("(document.getElementById('message') || {}).textContent || ''"))
                      .toString(),
                  QPlayerSchemeHandler::checkMessage(c.check, name));
        EXPECT_TRUE(shown.proposed.isEmpty());
    }
}

// Catches Flash in a page left to the missing plug-in, for either element,
// and a player that waits for a click.
TEST_F(FlashPlayer, FlashInWebPagesIsReplacedByThePlayer)
{
    swftest::Movie movie;
    serveMovie(movie);
    const struct
    {
        const char* name;
        std::string element;
    } cases[] = {
        {"embed", R"(<embed src="/movie.swf" width="400" height="300">)"},
        {"object",
         R"(<object type="application/x-shockwave-flash" data="/movie.swf" width="400" height="300">)"
         R"(<param name="movie" value="/movie.swf"></object>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = serve(std::string("/") + c.name,
                                  "<!DOCTYPE html><html><head><title>Flash</title><style>body { margin: 0; }"
                                  "</style></head><body>" +
                                      c.element + "</body></html>");
        ShownPage shown(url);
        EXPECT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 400, 300), movie));
        if (std::string(c.name) == "embed") {
            grabView(shown.page.get())
                .save(testenv::artifactsDir() + QStringLiteral("/flash_embed_page.png"));
        }
    }
}

// Catches Flash in a local page left unplayed, with its SWF beside it or in
// a folder below: a file: page may not request the player's files, even with
// CORS, and neither the engine's fetch() nor the page's scripts read a local
// file. Also catches the frame that relays the player's files to such pages
// handing over anything else.
TEST_F(FlashPlayer, FlashInALocalPagePlays)
{
    swftest::Movie movie;
    const QString swfPath = localFile(QStringLiteral("page/movie.swf"), swftest::swf(movie));
    localFile(QStringLiteral("page/movies/movie.swf"), swftest::swf(movie));
    const QString folder = QFileInfo(swfPath).absolutePath();
    std::unique_ptr<ShownPage> shown;
    int number = 0;
    for (const char* name : {"movie.swf", "movies/movie.swf"}) {
        SCOPED_TRACE(name);
        const QString html = folder + QStringLiteral("/page%1.html").arg(++number);
        QFile file(html);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html><html><head><title>Flash</title><style>body { margin: 0; }</style></head>"
                   "<body><embed src=\"" +
                   QByteArray(name) + "\" width=\"400\" height=\"300\"></body></html>");
        file.close();
        shown = std::make_unique<ShownPage>(QUrl::fromLocalFile(html).toString());
        EXPECT_TRUE(waitForMovie(shown->page.get(), QRect(0, 0, 400, 300), movie));
    }
    grabView(shown->page.get()).save(testenv::artifactsDir() + QStringLiteral("/flash_local_page.png"));

    // The tab's own local SWF, known to its handler by a token: not for the
    // relay to hand over, nor any address but a player file's or, by its
    // file: address, a local SWF of the page's folder, however the address is
    // encoded (the scheme decodes what it is asked for).
    QPlayerSchemeHandler* handler = QPlayerSchemeHandler::of(shown->handler()->profile());
    ASSERT_NE(handler, nullptr);
    const QString play = handler->addLocalSwf(swfPath).toString();
    const QString token = play.section(QLatin1Char('/'), -1);
    const QString root = QStringLiteral("ambrel://player/");
    const QStringList refused = {root + QStringLiteral("swf/") + token,
                                 play,
                                 root + QStringLiteral("swf%2F") + token,
                                 root + QStringLiteral("swf%2f") + token,
                                 root + QStringLiteral("swf%252F") + token,
                                 root + QStringLiteral("play%2F") + token,
                                 root + QStringLiteral("%2e%2e%2fswf%2f") + token,
                                 root + QStringLiteral("ruffle.js?x"),
                                 root + QStringLiteral("ruffle.js%3Fx"),
                                 root + QStringLiteral("ruffle.js%"),
                                 QStringLiteral("ambrel://other/ruffle.js"),
                                 root + QStringLiteral("local") + swfPath,
                                 root + QStringLiteral("local%2F") + swfPath.mid(1),
                                 QUrl::fromLocalFile(folder + QStringLiteral("/page1.html")).toString()};
    const QStringList served = {root + QStringLiteral("ruffle.js"), root + QStringLiteral("%72uffle.js"),
                                QUrl::fromLocalFile(swfPath).toString()};
    runScript(shown->page.get(),
              QStringLiteral("window.asked = {};"
                             "%1.forEach(function (url) {"
                             "  fetch(url).then(function () { asked[url] = 'ok'; },"
                             "                  function () { asked[url] = 'refused'; });"
                             "}); true")
                  .arg(QStringLiteral("['%1']").arg((served + refused).join(QStringLiteral("', '")))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return runScript(shown->page.get(), QStringLiteral("Object.keys(asked).length")).toInt() ==
                   served.size() + refused.size();
        },
        kPlayMs));
    const QVariantMap asked = runScript(shown->page.get(), QStringLiteral("asked")).toMap();
    for (const QString& url : served) {
        EXPECT_EQ(asked.value(url).toString(), QStringLiteral("ok")) << qPrintable(url);
    }
    for (const QString& url : refused) {
        EXPECT_EQ(asked.value(url).toString(), QStringLiteral("refused")) << qPrintable(url);
    }
}

// Catches the player's loader or modules fetched by a page that holds no
// Flash, whether its elements were parsed or added by a script later.
TEST_F(FlashPlayer, PagesWithoutFlashFetchNoPlayerFile)
{
    const QString url = serve("/plain", "<!DOCTYPE html><html><head><title>Plain</title></head><body>"
                                        "<p>text</p><object data=\"/picture.svg\"></object><script>"
                                        "setTimeout(function () { var d = document.createElement('div');"
                                        " d.innerHTML = '<embed src=\"/clip.mp4\">';"
                                        " document.body.appendChild(d); document.title = 'Added'; }, 100);"
                                        "</script></body></html>");
    ShownPage shown(url);
    RequestLog log(shown.page.get());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown.page->tab()->title() == QStringLiteral("Added"); }, kWaitMs));
    QTest::qWait(1000);
    EXPECT_TRUE(log.urls.isEmpty()) << log.urls.join(' ').toStdString();
    EXPECT_EQ(runScript(shown.page.get(), QStringLiteral("typeof window.RufflePlayer")).toString(),
              QStringLiteral("undefined"));
}

// Catches a page that looks for the plug-in before it writes its movie (as
// swfobject and ZeroClipboard do) finding no Flash, or a version below 9, and
// so showing its alternative content instead of the movie.
TEST_F(FlashPlayer, PagesThatLookForThePluginFindFlash32)
{
    swftest::Movie movie;
    serveMovie(movie);
    const QString url =
        serve("/detect",
              "<!DOCTYPE html><html><head><title>Detect</title><style>body { margin: 0; }</style><script>"
              "window.flashVersion = (function () {"
              "  var plugin = navigator.plugins['Shockwave Flash'];"
              "  if (typeof plugin !== 'object' || !plugin) { return 'no plug-in'; }"
              "  var type = navigator.mimeTypes['application/x-shockwave-flash'];"
              "  if (!type || type.enabledPlugin !== plugin || navigator.plugins.namedItem('Shockwave "
              "Flash') !== plugin"
              "      || !navigator.mimeTypes['application/futuresplash']) { return 'no MIME type'; }"
              "  var listed = false;"
              "  for (var i = 0; i < navigator.plugins.length; ++i) {"
              "    listed = listed || navigator.plugins[i].name === 'Shockwave Flash';"
              "  }"
              "  if (!listed) { return 'not listed'; }"
              "  var d = plugin.description.replace(/^.*\\s+(\\S+\\s+\\S+$)/, '$1');"
              "  return parseInt(d.replace(/^(.*)\\..*$/, '$1'), 10);"
              "})();"
              "</script></head><body><div id=\"alternative\">no Flash</div><script>"
              "if (typeof flashVersion === 'number' && flashVersion >= 9) {"
              "  var movie = document.createElement('object');"
              "  movie.type = 'application/x-shockwave-flash'; movie.data = '/movie.swf';"
              "  movie.width = 400; movie.height = 300;"
              "  document.body.replaceChild(movie, document.getElementById('alternative'));"
              "}"
              "</script></body></html>");
    ShownPage shown(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.loadsFinished > 0; }, kWaitMs));
    EXPECT_EQ(runScript(shown.page.get(), QStringLiteral("String(window.flashVersion)")).toString(),
              QStringLiteral("32"));
    EXPECT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 400, 300), movie));
    grabView(shown.page.get()).save(testenv::artifactsDir() + QStringLiteral("/flash_detect_page.png"));
}

// Catches the lists with Flash added looking unlike the engine's own to page
// scripts, on pages with Flash and without: JSON.stringify throwing on a
// circle (a MIME type's enabledPlugin as a property of its own), the lists as
// properties of the navigator itself, members of the added entries as their
// own properties, and functions that print their source instead of the
// engine's "[native code]"; and the detection that Flash-era pages rely on
// broken by any of that. The engine lists its PDF viewer under two names,
// each with one MIME type.
TEST_F(FlashPlayer, ThePluginListsLookAsTheEnginesOwn)
{
    swftest::Movie movie;
    serveMovie(movie);
    const QString plain = serve("/plain", "<!DOCTYPE html><html><head><title>Plain</title></head>"
                                          "<body><p>text</p></body></html>");
    const QString flash =
        serve("/flash", "<!DOCTYPE html><html><head><title>Flash</title><style>body { margin: 0; }"
                        "</style></head><body><embed src=\"/movie.swf\" width=\"400\""
                        " height=\"300\"></body></html>");
    // The getter that the page finds for the name on the navigator or its
    // prototypes.
    const QString getterOf = QStringLiteral("(function (name) { var o = navigator, d;"
                                            " while (!(d = Object.getOwnPropertyDescriptor(o, name))) {"
                                            " o = Object.getPrototypeOf(o); } return String(d.get); })");
    const struct
    {
        const char* name;
        QString script;
        const char* expected;
    } cases[] = {
        {"plug-ins serialise", QStringLiteral("JSON.stringify(navigator.plugins)"),
         R"({"0":{"0":{}},"1":{"0":{}},"2":{"0":{},"1":{}}})"},
        {"MIME types serialise", QStringLiteral("JSON.stringify(navigator.mimeTypes)"),
         R"({"0":{},"1":{},"2":{},"3":{}})"},
        {"Flash serialises", QStringLiteral("JSON.stringify(navigator.plugins['Shockwave Flash'])"),
         R"({"0":{},"1":{}})"},
        {"navigator's own properties", QStringLiteral("Object.getOwnPropertyNames(navigator).join()"), ""},
        {"plug-in list's own properties",
         QStringLiteral("Object.getOwnPropertyNames(navigator.plugins).join()"),
         "0,1,2,Chromium PDF Viewer,chromium-pdf,Shockwave Flash"},
        {"MIME type list's own properties",
         QStringLiteral("Object.getOwnPropertyNames(navigator.mimeTypes).join()"),
         "0,1,2,3,application/pdf,application/x-google-chrome-pdf,application/x-shockwave-flash,"
         "application/futuresplash"},
        {"Flash's own properties",
         QStringLiteral("Object.getOwnPropertyNames(navigator.plugins['Shockwave Flash']).join()"),
         "0,1,application/x-shockwave-flash,application/futuresplash"},
        {"Flash MIME type's own properties",
         QStringLiteral(
             "Object.getOwnPropertyNames(navigator.mimeTypes['application/x-shockwave-flash']).join()"),
         ""},
        {"an entry as the engine describes it",
         QStringLiteral(
             "JSON.stringify(Object.getOwnPropertyDescriptor(navigator.plugins, 'Shockwave Flash'))"
             " === JSON.stringify({ value: navigator.plugins[2], writable: false, enumerable: false,"
             " configurable: true })"),
         "true"},
        {"plug-ins getter", getterOf + QStringLiteral("('plugins')"),
         "function get plugins() { [native code] }"},
        {"MIME types getter", getterOf + QStringLiteral("('mimeTypes')"),
         "function get mimeTypes() { [native code] }"},
        {"refresh", QStringLiteral("String(navigator.plugins.refresh)"),
         "function refresh() { [native code] }"},
        {"Flash's item", QStringLiteral("String(navigator.plugins['Shockwave Flash'].item)"),
         "function item() { [native code] }"},
        {"Flash's name getter",
         QStringLiteral("String(Object.getOwnPropertyDescriptor(Object.getPrototypeOf("
                        "navigator.plugins['Shockwave Flash']), 'name').get)"),
         "function get name() { [native code] }"},
        {"toString", QStringLiteral("String(Function.prototype.toString)"),
         "function toString() { [native code] }"},
        {"lengths of the functions",
         QStringLiteral("[navigator.plugins.item.length, navigator.plugins.namedItem.length,"
                        " navigator.plugins.refresh.length].join()"),
         "1,1,0"},
        {"engine getters refuse other objects",
         QStringLiteral("(function () { try { Object.getOwnPropertyDescriptor(Plugin.prototype, 'name').get"
                        ".call({}); return 'answered'; } catch (error) { return error.name; } })()"),
         "TypeError"},
        {"Flash by name and index",
         QStringLiteral("String(navigator.plugins['Shockwave Flash'] === navigator.plugins[2]"
                        " && navigator.plugins.item(2) === navigator.plugins[2]"
                        " && navigator.plugins.namedItem('Shockwave Flash') === navigator.plugins[2]"
                        " && navigator.plugins === navigator.plugins)"),
         "true"},
        {"Flash's description", QStringLiteral("navigator.plugins['Shockwave Flash'].description"),
         "Shockwave Flash 32.0 r0"},
        {"Flash's file", QStringLiteral("navigator.plugins['Shockwave Flash'].filename"),
         "libpepflashplayer.so"},
        {"enabledPlugin",
         QStringLiteral("String(navigator.mimeTypes['application/x-shockwave-flash'].enabledPlugin"
                        " === navigator.plugins['Shockwave Flash'] && navigator.plugins['Shockwave Flash']"
                        ".namedItem('application/futuresplash') === navigator.mimeTypes[3])"),
         "true"},
        {"MIME type members",
         QStringLiteral("[navigator.mimeTypes[2].type, navigator.mimeTypes[2].suffixes,"
                        " navigator.mimeTypes[3].description, navigator.plugins[2].length,"
                        " navigator.mimeTypes.length].join()"),
         "application/x-shockwave-flash,swf,FutureSplash Player,2,4"},
        {"missing entries",
         QStringLiteral("[navigator.plugins.item(9), navigator.plugins.namedItem('x'),"
                        " navigator.mimeTypes.namedItem('x'), navigator.plugins[9]].join('|')"),
         "|||"},
        {"iteration", QStringLiteral("Array.from(navigator.plugins, function (p) { return p.name; }).join()"),
         "Chromium PDF Viewer,chromium-pdf,Shockwave Flash"},
        {"types",
         QStringLiteral("String(navigator.plugins instanceof PluginArray && navigator.mimeTypes instanceof"
                        " MimeTypeArray && navigator.plugins[2] instanceof Plugin && navigator.mimeTypes[2]"
                        " instanceof MimeType) + Object.prototype.toString.call(navigator.plugins[2])"),
         "true[object Plugin]"},
        {"the engine's own entries",
         QStringLiteral("[navigator.plugins[0].name, navigator.plugins[0][0].type,"
                        " navigator.mimeTypes['application/pdf'].enabledPlugin.name].join()"),
         "Chromium PDF Viewer,application/x-google-chrome-pdf,chromium-pdf"},
    };
    for (const QString& url : {plain, flash}) {
        SCOPED_TRACE(url.toStdString());
        ShownPage shown(url);
        if (url == flash) {
            ASSERT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 400, 300), movie));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown.loadsFinished > 0; }, kWaitMs));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QString script = QStringLiteral("(function () { try { return String(%1); }"
                                                  " catch (error) { return String(error); } })()")
                                       .arg(c.script);
            EXPECT_EQ(runScript(shown.page.get(), script).toString(), QString::fromUtf8(c.expected));
        }
    }
}

// Catches the engine's "plug-in not supported" box painted in place of a SWF
// element before the player replaces it: the page looks at its SWF elements
// before each frame is painted.
TEST_F(FlashPlayer, SwfElementsAreNeverPaintedUnplayed)
{
    swftest::Movie movie;
    serveMovie(movie);
    const QString url =
        serve("/unseen",
              "<!DOCTYPE html><html><head><title>Unseen</title><style>body { margin: 0; }</style><script>"
              "window.framesUnplayed = 0;"
              "(function look() {"
              "  var elements = document.querySelectorAll('embed, object');"
              "  for (var i = 0; i < elements.length; ++i) {"
              "    if (getComputedStyle(elements[i]).visibility !== 'hidden'"
              "        && elements[i].getClientRects().length > 0) {"
              "      ++framesUnplayed;"
              "    }"
              "  }"
              "  requestAnimationFrame(look);"
              "})();"
              "</script></head><body>"
              "<embed src=\"/movie.swf\" width=\"400\" height=\"300\"></body></html>");
    ShownPage shown(url);
    EXPECT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 400, 300), movie));
    EXPECT_EQ(runScript(shown.page.get(), QStringLiteral("framesUnplayed")).toInt(), 0);
}

// Catches a web SWF offered for saving ("Save As") instead of played in its
// tab, the tab without the SWF's name or the address field without its
// address, whether the address names a SWF (a link, a typed address) or only
// the answer's type says so; and the previous page's address field left
// showing the SWF after going back.
TEST_F(FlashPlayer, WebSwfAddressesPlayInTheirTab)
{
    swftest::Movie movie;
    const QByteArray bytes = swftest::swf(movie);
    const std::string body = bytes.toStdString();
    m_server.setRoute("/anim.swf", testhttp::CannedResponse{200, body, "application/x-shockwave-flash"});
    m_server.setRoute("/typed.swf", testhttp::CannedResponse{200, body, "application/octet-stream"});
    m_server.setRoute("/movie", testhttp::CannedResponse{200, body, "application/x-shockwave-flash"});
    testhttp::CannedResponse hop{302, "", "text/html"};
    hop.headers.push_back({"Location", "/movie?id=3"});
    m_server.setRoute("/hop", hop);
    const QString links = serve("/links", "<!DOCTYPE html><html><head><title>Links</title></head><body>"
                                          "<a id=\"anim\" href=\"/anim.swf\">anim</a> "
                                          "<a id=\"typed\" href=\"/movie?id=1\">movie</a> "
                                          "<a id=\"hop\" href=\"/hop\">hop</a></body></html>");
    const struct
    {
        const char* name;
        const char* link; // the link to click; none: the address is typed
        std::string path;
        const char* title;
        std::string address; // where the tab ends; empty: the path
    } cases[] = {
        {"link", "anim", "/anim.swf", "anim.swf", ""},
        {"typed", nullptr, "/typed.swf", "typed.swf", ""},
        {"answer's type", "typed", "/movie?id=1", "movie", ""},
        {"typed, answer's type", nullptr, "/movie?id=2", "movie", ""},
        {"redirect to the answer's type", "hop", "/hop", "movie", "/movie?id=3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownPage shown(links);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shown.page->tab()->title() == QStringLiteral("Links"); }, kWaitMs));
        const QString swf = qs(m_server.url(c.path));
        if (c.link) {
            clickElement(shown.page.get(),
                         QStringLiteral("document.getElementById('%1')").arg(QLatin1String(c.link)));
        } else {
            shown.page->load(swf);
        }
        EXPECT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 800, 600), movie));
        EXPECT_EQ(shown.page->url(), c.address.empty() ? swf : qs(m_server.url(c.address)));
        EXPECT_EQ(shown.page->tab()->title(), QString::fromLatin1(c.title));
        EXPECT_TRUE(shown.proposed.isEmpty()) << shown.proposed.join(' ').toStdString();
        if (std::string(c.name) == "link") {
            grabView(shown.page.get()).save(testenv::artifactsDir() + QStringLiteral("/flash_swf_link.png"));
        }
        shown.page->goBack();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.page->url() == links; }, kWaitMs))
            << shown.page->url().toStdString();
    }
}

// Catches a web SWF that cannot play handed to the player without a word or
// with another message than a local file gets: not a SWF, not there, or
// larger than a tab fetches (an answer without a length that goes on); also
// the too large answer kept on disk, and the tab's copies left behind when
// the tab closes.
TEST_F(FlashPlayer, WebSwfsThatCannotPlayShowTheMessage)
{
    const qint64 limit = QPlayerSchemeHandler::webSwfLimit();
    QPlayerSchemeHandler::setWebSwfLimit(1024 * 1024);
    StreamingServer noLength(16LL * 1024 * 1024);
    ASSERT_TRUE(noLength.start());
    m_server.setRoute("/page.swf",
                      testhttp::CannedResponse{200, "<html><body>hello</body></html>", "text/html"});
    const struct
    {
        const char* name;
        std::string url;
        QPlayerSchemeHandler::SwfCheck check;
    } cases[] = {
        {"page.swf", m_server.url("/page.swf"), QPlayerSchemeHandler::SwfCheck::NotSwf},
        {"gone.swf", m_server.url("/gone.swf"), QPlayerSchemeHandler::SwfCheck::Missing},
        {"refused.swf", "http://127.0.0.1:" + std::to_string(refusedPort()) + "/refused.swf",
         QPlayerSchemeHandler::SwfCheck::Missing},
        {"endless.swf", noLength.url("/endless.swf"), QPlayerSchemeHandler::SwfCheck::TooLarge},
    };
    const QDir temporary(QDir::tempPath());
    const QStringList copies = {QStringLiteral("ambrel-swf-*")};
    const auto largestCopy = [] {
        qint64 largest = 0;
        for (const QFileInfo& file : swfCopies()) {
            largest = qMax(largest, file.size());
        }
        return largest;
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        ShownPage shown(qs(c.url));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.page->tab()->title() == name; }, kWaitMs));
        EXPECT_EQ(runScript(shown.page.get(),
                            QStringLiteral("(document.getElementById('message') || {}).textContent || ''"))
                      .toString(),
                  QPlayerSchemeHandler::checkMessage(c.check, name));
        EXPECT_EQ(shown.page->url(), qs(c.url));
        EXPECT_TRUE(shown.proposed.isEmpty());
        // The engine drops what it had of a cancelled download on its own
        // thread, a moment after the page knows.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return largestCopy() <= QPlayerSchemeHandler::webSwfLimit(); }, kWaitMs))
            << largestCopy();
    }
    QPlayerSchemeHandler::setWebSwfLimit(limit);
    EXPECT_TRUE(temporary.entryList(copies, QDir::Dirs).isEmpty())
        << temporary.entryList(copies, QDir::Dirs).join(' ').toStdString();
}

// Catches a frame's answer of SWF type taking the whole tab (its address,
// its title, the player page in the top frame) or kept in the tab's folder:
// a hidden frame of another site, a sandboxed one, one led there by a
// redirect, and a frame at the very address of the tab's own page; also a
// frame's link with a download attribute to the address of a top-level
// navigation of the tab that ended without a page (answered 204 or 205, or
// stopped), taken for that navigation's answer.
TEST_F(FlashPlayer, SwfAnsweredToAFrameNeverMovesTheTab)
{
    const std::string swf = swftest::swf(swftest::Movie()).toStdString();
    m_server.setRoute("/ad", testhttp::CannedResponse{200, swf, "application/x-shockwave-flash"});
    testhttp::CannedResponse hop{302, "", "text/html"};
    hop.headers.push_back({"Location", "/ad"});
    m_server.setRoute("/hop", hop);
    // Another site: the same server under the other name of the loopback.
    const std::string other = "http://localhost:" + std::to_string(m_server.port());
    const auto host = [](const std::string& frame) {
        return "<!DOCTYPE html><html><head><title>Host</title></head><body><p>host</p>" + frame +
               "</body></html>";
    };
    // The document asks for itself in a frame, and the server answers the
    // frame's request with a SWF.
    m_server.setRoute("/self", [swf, host](const testhttp::RecordedRequest& request) {
        if (request.header("Sec-Fetch-Dest") == "iframe") {
            return testhttp::CannedResponse{200, swf, "application/x-shockwave-flash"};
        }
        return testhttp::CannedResponse{200, host(R"(<iframe src="/self"></iframe>)"), "text/html"};
    });
    // The tab's own navigation gets the first answer, the frame's link the
    // SWF. A stopped navigation's answer never comes.
    testhttp::CannedResponse never{200, "<title>Late</title>", "text/html"};
    never.delay = std::chrono::minutes(5);
    for (const auto& first : {std::make_pair("/after204", testhttp::CannedResponse{204, "", "text/html"}),
                              std::make_pair("/after205", testhttp::CannedResponse{205, "", "text/html"}),
                              std::make_pair("/afterstop", never)}) {
        auto asked = std::make_shared<std::atomic<int>>(0);
        m_server.setRoute(first.first, [swf, asked, answer = first.second](const testhttp::RecordedRequest&) {
            return (*asked)++ == 0 ? answer
                                   : testhttp::CannedResponse{200, swf, "application/x-shockwave-flash"};
        });
    }
    const auto linkFrame = [this](const std::string& path) {
        return R"(<iframe id="frame" src=")" +
               serve("/link" + path,
                     R"(<a id="link" download href=")" + path + R"(" style="font-size:40px">link</a>)")
                   .toStdString() +
               R"("></iframe>)";
    };
    enum class Top { None, Answered, Stopped };
    const struct
    {
        const char* name;
        std::string page; // path of the host page
        std::string frame;
        std::string asked; // the path the frame's SWF answers
        // The tab's own navigation to that path before the frame's link is
        // clicked, and how it ends.
        Top top = Top::None;
    } cases[] = {
        {"hidden frame of another site", "/hidden",
         R"(<iframe style="display:none" src=")" + other + R"(/ad"></iframe>)", "/ad"},
        {"sandboxed frame", "/sandboxed", R"(<iframe sandbox src=")" + other + R"(/ad"></iframe>)", "/ad"},
        {"redirected frame", "/redirected",
         R"(<iframe width="10" height="10" src=")" + other +
             R"(/hop">)"
             R"(</iframe>)",
         "/ad"},
        {"frame at the page's own address", "/self", "", "/self"},
        {"link after a navigation answered 204", "/host204", linkFrame("/after204"), "/after204",
         Top::Answered},
        {"link after a navigation answered 205", "/host205", linkFrame("/after205"), "/after205",
         Top::Answered},
        {"link after a stopped navigation", "/hoststop", linkFrame("/afterstop"), "/afterstop", Top::Stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = c.frame.empty() ? qs(m_server.url(c.page)) : serve(c.page, host(c.frame));
        m_server.clearRequests();
        ShownPage shown(url);
        if (c.top != Top::None) {
            const QString link = QStringLiteral("document.getElementById('frame').contentDocument"
                                                ".getElementById('link')");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return runScript(shown.page.get(), QStringLiteral("!!") + link).toBool(); }, kWaitMs));
            const int loads = shown.loadsFinished;
            shown.handler()->load(qs(m_server.url(c.asked)));
            if (c.top == Top::Stopped) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !m_server.requests(c.asked).empty(); }, kWaitMs));
                shown.handler()->triggerAction(QWebEnginePage::Stop);
            }
            ASSERT_TRUE(waitForLoad(shown, loads));
            clickElement(shown.page.get(), link);
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::vector<testhttp::RecordedRequest> requests = m_server.requests(c.asked);
                if (c.top != Top::None) {
                    return requests.size() >= 2;
                }
                for (const testhttp::RecordedRequest& request : requests) {
                    if (request.header("Sec-Fetch-Dest") == "iframe") {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs));
        // The engine hands the frame's answer over as a download a moment
        // later; the tab would be on its way to the player page by then.
        QTest::qWait(1500);
        EXPECT_EQ(shown.page->url(), url);
        EXPECT_EQ(shown.handler()->url().toString(), url);
        EXPECT_EQ(shown.page->tab()->title(), QStringLiteral("Host"));
        EXPECT_TRUE(shown.proposed.isEmpty()) << shown.proposed.join(' ').toStdString();
        EXPECT_TRUE(swfCopies().isEmpty()) << swfCopies().size();
    }
}

// Catches the tab's folder growing by one copy of the SWF each time the user
// goes to it again (a link, Back, Forward), and an earlier SWF page, whose
// copy made way for a later one, that no longer plays when the user goes
// back to it.
TEST_F(FlashPlayer, GoingBackAndForthKeepsOneCopy)
{
    swftest::Movie movie;
    const std::string body = swftest::swf(movie).toStdString();
    m_server.setRoute("/anim.swf", testhttp::CannedResponse{200, body, "application/x-shockwave-flash"});
    m_server.setRoute("/other.swf", testhttp::CannedResponse{200, body, "application/x-shockwave-flash"});
    const QString links = serve("/links", "<!DOCTYPE html><html><head><title>Links</title></head><body>"
                                          "<a id=\"anim\" href=\"/anim.swf\">anim</a></body></html>");
    const QString anim = qs(m_server.url("/anim.swf"));
    ShownPage shown(links);
    // The address and the title change as the document commits; the link
    // is there to be clicked only once it has been parsed.
    const auto waitForLinks = [&] {
        return QTest::qWaitFor(
            [&] {
                return shown.page->url() == links && shown.page->tab()->title() == QStringLiteral("Links") &&
                       runScript(shown.page.get(), QStringLiteral("!!document.getElementById('anim')"))
                           .toBool();
            },
            kWaitMs);
    };
    // The player page is answered once its fetch has ended.
    const auto waitForAnim = [&] {
        return QTest::qWaitFor(
            [&] {
                return shown.page->url() == anim && shown.page->tab()->title() == QStringLiteral("anim.swf");
            },
            kWaitMs);
    };
    ASSERT_TRUE(waitForLinks());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 1) {
            shown.page->goBack();
            ASSERT_TRUE(waitForLinks()) << shown.page->url().toStdString();
        }
        clickElement(shown.page.get(), QStringLiteral("document.getElementById('anim')"));
        ASSERT_TRUE(waitForAnim()) << shown.page->url().toStdString();
        shown.page->goBack();
        ASSERT_TRUE(waitForLinks()) << shown.page->url().toStdString();
        shown.page->goForward();
        ASSERT_TRUE(waitForAnim()) << shown.page->url().toStdString();
    }
    EXPECT_LE(swfCopies().size(), 1) << swfCopies().size();

    // Another SWF takes the one copy's place; going back plays the first again.
    shown.page->load(qs(m_server.url("/other.swf")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown.page->tab()->title() == QStringLiteral("other.swf"); }, kWaitMs));
    ASSERT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 800, 600), movie));
    EXPECT_LE(swfCopies().size(), 1);
    shown.page->goBack();
    EXPECT_TRUE(waitForAnim()) << shown.page->url().toStdString();
    EXPECT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 800, 600), movie));
    EXPECT_LE(swfCopies().size(), 1);
    EXPECT_TRUE(shown.proposed.isEmpty()) << shown.proposed.join(' ').toStdString();
}

// Catches the player put into pages while the Flash plug-in is there to play
// their content.
TEST_F(FlashPlayer, NoPlayerWhileTheFlashPluginIsUsed)
{
    const QString program = testenv::root() + QStringLiteral("/with-plugin");
    ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("/plugins")));
    ASSERT_TRUE(swftest::writeFile(QBrowserApp::flashPluginPath(program), QByteArray("ELF")));
    ASSERT_TRUE(
        QFile::link(testenv::binDir() + QStringLiteral("/player"), QBrowserApp::playerFolder(program)));
    EXPECT_FALSE(QBrowserApp::useFlashPlayer(program));

    serveMovie(swftest::Movie());
    const QString url =
        serve("/embed", "<!DOCTYPE html><html><head><title>Flash</title></head><body>"
                        "<embed src=\"/movie.swf\" width=\"400\" height=\"300\"></body></html>");
    ShownPage shown(url);
    EXPECT_EQ(QPlayerSchemeHandler::of(shown.handler()->profile()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.loadsFinished > 0; }, kWaitMs));
    QTest::qWait(1000);
    EXPECT_EQ(runScript(shown.page.get(), QStringLiteral("typeof window.RufflePlayer")).toString(),
              QStringLiteral("undefined"));
    EXPECT_EQ(
        runScript(shown.page.get(), QStringLiteral("document.getElementsByTagName('ruffle-embed').length"))
            .toInt(),
        0);
}

// Catches the scheme serving a file outside the player's own: a path that
// climbs out, a link that leads out, a sub-folder, an unknown token or key,
// another host. The player's files arrive with their types and the CORS
// headers that let a web page fetch them.
TEST_F(FlashPlayer, TheSchemeServesOnlyThePlayerFiles)
{
    const QString base = testenv::root() + QStringLiteral("/scheme");
    const QString folder = base + QStringLiteral("/player");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    ASSERT_TRUE(swftest::writeFile(folder + QStringLiteral("/ruffle.js"), QByteArray("// loader")));
    ASSERT_TRUE(swftest::writeFile(folder + QStringLiteral("/core.wasm"), QByteArray("\0asm", 4)));
    ASSERT_TRUE(swftest::writeFile(folder + QStringLiteral("/sub/inner.js"), QByteArray("// inner")));
    ASSERT_TRUE(swftest::writeFile(base + QStringLiteral("/secret.txt"), QByteArray("secret")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/secret.txt"), folder + QStringLiteral("/link.js")));
    QBrowserApp::useFlashPlayer(base);

    const QString url = serve("/fetcher", "<!DOCTYPE html><html><head><title>Fetcher</title></head>"
                                          "<body></body></html>");
    ShownPage shown(url);
    RequestLog log(shown.page.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.loadsFinished > 0; }, kWaitMs));
    const struct
    {
        const char* url;
        const char* answer;
    } cases[] = {
        {"ambrel://player/ruffle.js", "200 text/javascript"},
        {"ambrel://player/core.wasm", "200 application/wasm"},
        {"ambrel://player/../secret.txt", "refused"},
        {"ambrel://player/%2e%2e%2fsecret.txt", "refused"},
        {"ambrel://player/link.js", "refused"},
        {"ambrel://player/sub/inner.js", "refused"},
        {"ambrel://player/sub%2finner.js", "refused"},
        {"ambrel://player/swf/0123456789abcdef0123456789abcdef", "refused"},
        {"ambrel://player/play/0123456789abcdef0123456789abcdef", "refused"},
        {"ambrel://player/placed/0123456789abcdef0123456789abcdef/ruffle.js", "refused"},
        {"ambrel://other/ruffle.js", "refused"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Each answer becomes the title with the request's number in front.
        const QString tag = QStringLiteral("%1:").arg(++number);
        const QString script =
            QStringLiteral("var request = new XMLHttpRequest(); request.open('GET', %1);"
                           "request.onload = function () { document.title = %2 + request.status + ' ' +"
                           " request.getResponseHeader('content-type'); };"
                           "request.onerror = function () { document.title = %2 + 'refused'; };"
                           "request.send();")
                .arg(QBrowserHandler::scriptStringLiteral(QString::fromLatin1(c.url)),
                     QBrowserHandler::scriptStringLiteral(tag));
        shown.handler()->runJavaScript(script);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.handler()->title().startsWith(tag); }, kWaitMs));
        EXPECT_EQ(shown.handler()->title(), tag + QString::fromLatin1(c.answer));
    }
    // Every refusal came from the handler, not from the page's side.
    EXPECT_GE(log.urls.size(), 8) << log.urls.join(' ').toStdString();
}

// Catches a page's request for full screen refused (a SWF's "full screen"
// button does nothing), and Esc that does not bring the tab back.
TEST_F(FlashPlayer, FullScreenIsGrantedAndEscLeavesIt)
{
    const QString url = serve("/full", "<!DOCTYPE html><html><head><title>Full</title></head><body>"
                                       "<button id=\"go\" style=\"width:200px;height:100px\""
                                       " onclick=\"document.documentElement.requestFullscreen()\">go</button>"
                                       "</body></html>");
    ShownPage shown(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.loadsFinished > 0; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputWidget(shown.page.get()) != nullptr; }, kWaitMs));
    clickElement(shown.page.get(), QStringLiteral("document.getElementById('go')"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.handler()->isFullScreen(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return runScript(shown.page.get(), QStringLiteral("!!document.fullscreenElement")).toBool(); },
        kWaitMs));
    QWidget* window = QApplication::activeWindow();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.handler()->isFullScreen(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !runScript(shown.page.get(), QStringLiteral("!!document.fullscreenElement")).toBool(); },
        kWaitMs));
}

} // namespace
