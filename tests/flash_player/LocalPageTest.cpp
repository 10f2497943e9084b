// What a local (file:) page may read: its own folder and below it, by every
// way a page has of reading a file, while the user still opens any local
// file in the tab.

#include "PageTestSupport.h"
#include "QBrowserApp.h"

#include "SwfWriter.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace pagetest;

// How the page reads an address; each records "read" or "refused" in
// window.reads under the case's number. A frame counts as read when the page
// sees the file's text in it (a refused one shows the engine's error page,
// which the page may not look into).
const char kReaders[] = R"JS(
window.reads = {};
window.readers = {
    xhr: function (key, url) {
        var request = new XMLHttpRequest();
        request.open('GET', url);
        request.onload = function () { reads[key] = 'read'; };
        request.onerror = function () { reads[key] = 'refused'; };
        request.send();
    },
    fetch: function (key, url) {
        fetch(url).then(function (response) { return response.text(); })
            .then(function () { reads[key] = 'read'; }, function () { reads[key] = 'refused'; });
    },
    img: function (key, url) {
        var image = new Image();
        image.onload = function () { reads[key] = 'read'; };
        image.onerror = function () { reads[key] = 'refused'; };
        image.src = url;
    },
    script: function (key, url) {
        var script = document.createElement('script');
        script.onload = function () { reads[key] = 'read'; };
        script.onerror = function () { reads[key] = 'refused'; };
        script.src = url;
        document.head.appendChild(script);
    },
    frame: function (key, url) {
        var frame = document.createElement('iframe');
        frame.onload = function () {
            var text = null;
            try {
                text = frame.contentDocument.body.textContent;
            } catch (error) {
            }
            reads[key] = text && text.indexOf('content') >= 0 ? 'read' : 'refused';
        };
        frame.src = url;
        document.body.appendChild(frame);
    }
};
true
)JS";

void write(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(testenv::writeFile(path, bytes));
}

// Catches a local HTML file that reads the user's other files (keys, system
// files, the folder above it) and so can send them anywhere: through
// XMLHttpRequest, the player's fetch bridge, an image, a script or a frame,
// also through a link inside its folder that leads out. The page's own
// files, and those below its folder, still load, and the user still opens a
// file outside the folder in the tab.
TEST(LocalPage, ReadsOnlyItsOwnFolderAndBelow)
{
    startEngine();
    ASSERT_TRUE(QBrowserApp::useFlashPlayer(testenv::binDir()));
    const QString base = testenv::root() + QStringLiteral("/local");
    const QString game = base + QStringLiteral("/game");
    const QString ssh = QDir::homePath() + QStringLiteral("/.ssh");
    write(game + QStringLiteral("/movie.swf"), swftest::swf(swftest::Movie()));
    write(game + QStringLiteral("/picture.png"), png());
    write(game + QStringLiteral("/sub/inner.txt"), QByteArray("inner content"));
    write(game + QStringLiteral("/sub/inner.js"), QByteArray("var inner = 1;"));
    write(base + QStringLiteral("/secret.txt"), QByteArray("secret content"));
    write(base + QStringLiteral("/secret.js"), QByteArray("var secret = 1;"));
    write(base + QStringLiteral("/outside.png"), png());
    write(ssh + QStringLiteral("/id_rsa"), QByteArray("private key content"));
    write(ssh + QStringLiteral("/avatar.png"), png());
    ASSERT_TRUE(QFile::link(ssh, game + QStringLiteral("/keys")));
    // The embedded SWF brings the player and with it the fetch bridge.
    write(game + QStringLiteral("/page.html"),
          QByteArray("<!DOCTYPE html><html><head><title>Game</title></head><body>"
                     "<embed src=\"movie.swf\" width=\"400\" height=\"300\"></body></html>"));

    ShownPage shown(QUrl::fromLocalFile(game + QStringLiteral("/page.html")).toString());
    ASSERT_TRUE(waitForLoad(shown, 0));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runScript(shown.page.get(), QStringLiteral("!!window.fetch.ambrelBridge")).toBool(); },
        kWaitMs))
        << "the page got no fetch bridge";
    runScript(shown.page.get(), QString::fromLatin1(kReaders));

    const QString key = QUrl::fromLocalFile(ssh + QStringLiteral("/id_rsa")).toString();
    const struct
    {
        const char* how;
        QString url;
        const char* answer;
    } cases[] = {
        {"xhr", QStringLiteral("movie.swf"), "read"},
        {"xhr", QStringLiteral("sub/inner.txt"), "read"},
        {"xhr", QStringLiteral("../secret.txt"), "refused"},
        {"xhr", QStringLiteral("file:///etc/passwd"), "refused"},
        {"xhr", key, "refused"},
        {"xhr", QStringLiteral("keys/id_rsa"), "refused"},
        {"fetch", QStringLiteral("movie.swf"), "read"},
        {"fetch", QStringLiteral("../secret.txt"), "refused"},
        {"fetch", QStringLiteral("file:///etc/hostname"), "refused"},
        {"fetch", key, "refused"},
        {"img", QStringLiteral("picture.png"), "read"},
        {"img", QStringLiteral("../outside.png"), "refused"},
        {"img", QUrl::fromLocalFile(ssh + QStringLiteral("/avatar.png")).toString(), "refused"},
        {"img", QStringLiteral("keys/avatar.png"), "refused"},
        {"script", QStringLiteral("sub/inner.js"), "read"},
        {"script", QStringLiteral("../secret.js"), "refused"},
        {"frame", QStringLiteral("sub/inner.txt"), "read"},
        {"frame", QStringLiteral("../secret.txt"), "refused"},
        {"frame", key, "refused"},
    };
    int number = 0;
    for (const auto& c : cases) {
        runScript(shown.page.get(), QStringLiteral("readers.%1(%2, %3); true")
                                        .arg(QLatin1String(c.how))
                                        .arg(++number)
                                        .arg(QBrowserHandler::scriptStringLiteral(c.url)));
    }
    const int total = number;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return runScript(shown.page.get(), QStringLiteral("Object.keys(reads).length")).toInt() == total;
        },
        kWaitMs));
    const QVariantMap reads = runScript(shown.page.get(), QStringLiteral("reads")).toMap();
    number = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(reads.value(QString::number(++number)).toString(), QLatin1String(c.answer))
            << c.how << " " << c.url.toStdString();
    }

    // The user opens a file outside the page's folder in the tab itself.
    ASSERT_TRUE(loadAndWait(shown, QUrl::fromLocalFile(base + QStringLiteral("/secret.txt")).toString()));
    EXPECT_EQ(runScript(shown.page.get(), QStringLiteral("document.body.textContent")).toString(),
              QStringLiteral("secret content"));
}

} // namespace
