#include "MovieView.h"
#include "PageTestSupport.h"
#include "QBrowserApp.h"

#include "SwfWriter.h"
#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pagetest;

// (The scheme is registered by this test program's other source, before the
// application.)

// What the engine's autoplay rule says of the page's sound: an AudioContext
// made by script, without a gesture, is "running" only where media may play
// without one ("suspended" elsewhere).
QString audioState(QWebPage* page)
{
    return runScript(page, QStringLiteral("(function () { var context = new AudioContext();"
                                          " var state = context.state; context.close(); return state; })()"))
        .toString();
}

// What a media element's play() without a gesture comes to, once settled:
// "NotAllowedError" where media need a gesture. The sound is a valid WAV file
// of a few silent samples.
QString mediaPlay(QWebPage* page)
{
    runScript(page, QStringLiteral("window.mediaPlay = '';"
                                   "var audio = new Audio('data:audio/wav;base64,"
                                   "UklGRjAAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQwAAAAAAAAAAAAAAAAAAAA=');"
                                   "audio.play().then(function () { window.mediaPlay = 'played'; },"
                                   " function (error) { window.mediaPlay = error.name; }); true"));
    QString result;
    const bool settled = QTest::qWaitFor(
        [&] {
            result = runScript(page, QStringLiteral("window.mediaPlay")).toString();
            return !result.isEmpty();
        },
        kWaitMs);
    return settled ? result : QStringLiteral("(unsettled)");
}

// Whether the page's player has its movie: by then it has looked at whether
// its sound may start.
bool waitForPlayer(QWebPage* page)
{
    return QTest::qWaitFor(
        [&] {
            return runScript(page, QStringLiteral("Array.prototype.some.call("
                                                  "document.querySelectorAll('ruffle-player, ruffle-embed,"
                                                  " ruffle-object'), function (player) {"
                                                  " return !!(player.ruffle && player.ruffle().metadata); })"))
                .toBool();
        },
        kPlayMs);
}

class FlashAutoplay : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        startEngine();
        ASSERT_TRUE(QBrowserApp::useFlashPlayer(testenv::binDir())) << "no player files in the build's bin";
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_server.setRoute("/favicon.ico", testhttp::CannedResponse{404});
        m_server.setRoute("/movie.swf", testhttp::CannedResponse{200, swftest::swf(swftest::Movie()).toStdString(),
                                                                 "application/x-shockwave-flash"});
        m_server.setRoute("/flash", testhttp::CannedResponse{200,
                                                             "<!DOCTYPE html><html><head><title>Flash</title>"
                                                             "</head><body><embed src=\"/movie.swf\""
                                                             " width=\"400\" height=\"300\"></body></html>",
                                                             "text/html"});
        m_server.setRoute("/plain", testhttp::CannedResponse{200,
                                                             "<!DOCTYPE html><html><head><title>Plain</title>"
                                                             "</head><body><p>text</p></body></html>",
                                                             "text/html"});
        // Pages without Flash that ask for the player's loader themselves.
        m_server.setRoute("/image",
                          testhttp::CannedResponse{200,
                                                   "<!DOCTYPE html><html><head><title>Image</title>"
                                                   "</head><body><img src=\"ambrel://player/ruffle.js\""
                                                   " style=\"display: none\"></body></html>",
                                                   "text/html"});
        m_server.setRoute("/script",
                          testhttp::CannedResponse{200,
                                                   "<!DOCTYPE html><html><head><title>Script</title>"
                                                   "<script src=\"ambrel://player/ruffle.js\"></script>"
                                                   "</head><body><p>text</p></body></html>",
                                                   "text/html"});
    }

    testhttp::TestHttpServer m_server;
};

// Catches a player that holds its first frame back because its sound may not
// start without a click, on the player page of a local SWF and in a web page
// with Flash; sound without a gesture for a page without Flash, also one that
// loads the player's loader itself or one beside a tab that plays Flash; and
// media that keep playing without a gesture after the tab left its Flash
// page.
TEST_F(FlashAutoplay, SoundStartsWithoutAGestureOnlyWhereFlashPlays)
{
    const QString swfPath = testenv::root() + QStringLiteral("/autoplay/movie.swf");
    QDir().mkpath(QFileInfo(swfPath).absolutePath());
    ASSERT_TRUE(swftest::writeFile(swfPath, swftest::swf(swftest::Movie())));
    const QString flashPage = qs(m_server.url("/flash"));
    const QString plainPage = qs(m_server.url("/plain"));

    const struct
    {
        const char* name;
        QString first;  // opened in a new tab
        QString second; // then opened in the same tab, when not empty
        bool flash;     // whether the last page plays Flash
        QString beside; // playing in another tab first, when not empty
    } cases[] = {
        {"player page", QUrl::fromLocalFile(swfPath).toString(), QString(), true, QString()},
        {"web page with Flash", flashPage, QString(), true, QString()},
        {"page without Flash", plainPage, QString(), false, QString()},
        {"page without Flash after one with Flash", flashPage, plainPage, false, QString()},
        {"page with Flash after one without", plainPage, flashPage, true, QString()},
        {"page without Flash with the loader as an image", qs(m_server.url("/image")), QString(), false,
         QString()},
        {"page without Flash with the loader as its script", qs(m_server.url("/script")), QString(), false,
         QString()},
        {"page without Flash beside a tab with Flash", plainPage, QString(), false, flashPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ShownPage> other;
        if (!c.beside.isEmpty()) {
            other = std::make_unique<ShownPage>(c.beside);
            ASSERT_TRUE(waitForPlayer(other->page.get()));
        }
        ShownPage shown(c.first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.loadsFinished > 0; }, kWaitMs));
        if (!c.second.isEmpty()) {
            if (c.first == flashPage) {
                ASSERT_TRUE(waitForPlayer(shown.page.get()));
            }
            ASSERT_TRUE(loadAndWait(shown, c.second));
        }
        if (c.flash) {
            ASSERT_TRUE(waitForPlayer(shown.page.get()));
        }
        if (c.flash) {
            EXPECT_EQ(audioState(shown.page.get()), QStringLiteral("running"));
        } else if (c.second.isEmpty()) {
            EXPECT_EQ(audioState(shown.page.get()), QStringLiteral("suspended"));
        } else {
            EXPECT_EQ(mediaPlay(shown.page.get()), QStringLiteral("NotAllowedError"));
        }
    }
}

} // namespace
