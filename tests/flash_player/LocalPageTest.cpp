// What a local (file:) page may read: no local file and no folder listing
// reaches its scripts, whatever way they ask, save the SWF files of its own
// folder and below, which the player reads; the page's parts (pictures,
// scripts, style sheets, media, frames) still load from there, and the user
// still opens any local file in the tab.

#include "MovieView.h"
#include "PageTestSupport.h"
#include "QBrowserApp.h"

#include "SwfWriter.h"
#include "TestEnv.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using namespace pagetest;

// How the page reads an address; each records its answer in window.reads
// under the case's number: "read" when the bytes (or the text) reached the
// script, "loaded" when a part of the page loaded without showing the script
// its bytes, "refused" otherwise.
const char kReaders[] = R"JS(
window.reads = {};
(function () {
    var done = function (key, answer) {
        if (!(key in reads)) {
            reads[key] = answer;
        }
    };
    var absolute = function (url) {
        return new URL(url, location.href).href;
    };
    // The engine's own fetch(), from a frame that has no player.
    var blank = document.createElement('iframe');
    blank.style.display = 'none';
    document.body.appendChild(blank);
    // A framed page of the folder says that it loaded; the page cannot look
    // into it.
    var framed = [];
    window.addEventListener('message', function (event) {
        framed.forEach(function (entry) {
            if (event.data === 'framed' && event.source === entry.frame.contentWindow) {
                done(entry.key, 'loaded');
            }
        });
    });
    var image = function (key, url, read) {
        var picture = new Image();
        picture.onload = function () {
            var canvas = document.createElement('canvas');
            canvas.width = picture.width;
            canvas.height = picture.height;
            var context = canvas.getContext('2d');
            context.drawImage(picture, 0, 0);
            try {
                read(canvas, context);
                done(key, 'read');
            } catch (error) {
                done(key, 'refused');
            }
        };
        picture.onerror = function () { done(key, 'refused'); };
        picture.src = url;
    };
    var part = function (element, key) {
        element.onerror = function () { done(key, 'refused'); };
        return element;
    };
    var askWeb = function (key, ask) {
        var frame = document.createElement('iframe');
        window.addEventListener('message', function (event) {
            if (event.source === frame.contentWindow && event.data && event.data.answer) {
                done(key, event.data.answer);
            }
        });
        frame.onload = function () { frame.contentWindow.postMessage(ask, '*'); };
        frame.src = webAsker;
        document.body.appendChild(frame);
    };
    window.readers = {
        xhr: function (key, url) {
            var request = new XMLHttpRequest();
            request.open('GET', url);
            request.onload = function () { done(key, 'read'); };
            request.onerror = function () { done(key, 'refused'); };
            request.send();
        },
        fetch: function (key, url) {
            blank.contentWindow.fetch(absolute(url)).then(function (response) { return response.text(); })
                .then(function () { done(key, 'read'); }, function () { done(key, 'refused'); });
        },
        bridge: function (key, url) {
            fetch(url).then(function (response) { return response.arrayBuffer(); })
                .then(function () { done(key, 'read'); }, function () { done(key, 'refused'); });
        },
        pixels: function (key, url) {
            image(key, url, function (canvas, context) { context.getImageData(0, 0, 1, 1); });
        },
        dataUrl: function (key, url) {
            image(key, url, function (canvas) { canvas.toDataURL(); });
        },
        text: function (key, url) {
            var frame = document.createElement('iframe');
            frame.onload = function () {
                var text = '';
                try {
                    text = frame.contentDocument.body.textContent;
                } catch (error) {
                }
                done(key, text ? 'read' : 'refused');
            };
            frame.src = url;
            document.body.appendChild(frame);
        },
        img: function (key, url) {
            var picture = part(new Image(), key);
            picture.onload = function () { done(key, 'loaded'); };
            picture.src = url;
        },
        script: function (key, url) {
            var script = part(document.createElement('script'), key);
            script.onload = function () { done(key, 'loaded'); };
            script.src = url;
            document.head.appendChild(script);
        },
        style: function (key, url) {
            var link = part(document.createElement('link'), key);
            link.rel = 'stylesheet';
            link.onload = function () { done(key, 'loaded'); };
            link.href = url;
            document.head.appendChild(link);
        },
        media: function (key, url) {
            var audio = part(new Audio(), key);
            audio.preload = 'auto';
            audio.onloadedmetadata = function () { done(key, 'loaded'); };
            audio.src = url;
        },
        frame: function (key, url) {
            var frame = document.createElement('iframe');
            framed.push({ key: key, frame: frame });
            // The framed page's word comes before its load ends.
            frame.onload = function () {
                setTimeout(function () { done(key, 'refused'); }, 2000);
            };
            frame.src = url;
            document.body.appendChild(frame);
        },
        // A web page that the local page frames asks the player's scheme.
        web: function (key, url) {
            askWeb(key, { direct: url });
        },
        webRelay: function (key, url) {
            askWeb(key, { relayed: absolute(url) });
        },
        // The web page turns itself into a data: document, or makes one that
        // has a srcdoc frame or a blob: frame ask: every one of them has the
        // origin "null", as the local page.
        webData: function (key, url) {
            askWeb(key, { data: absolute(url) });
        },
        webDataChild: function (key, url) {
            askWeb(key, { dataChild: absolute(url) });
        },
        webDataBlob: function (key, url) {
            askWeb(key, { dataBlob: absolute(url) });
        }
    };
})();
true
)JS";

// The web page for the "web" readers: it asks the player's scheme for the
// address it is sent itself, or through the relay frame from a frame of its
// own whose origin is opaque, "null", as a local page's is, and says what
// came back: a sandboxed srcdoc frame, the page itself turned into a data:
// document, or a srcdoc or blob: frame of such a document.
const char kWebAsker[] = R"HTML(<!DOCTYPE html><html><body><script>
// Asks the relay as a local page's bridge does, and tells the parent.
var askRelay = function (url) {
    var relay = document.createElement('iframe');
    window.addEventListener('message', function (event) {
        if (event.source !== relay.contentWindow) {
            return;
        }
        if (event.data.ambrelRelayReady) {
            relay.contentWindow.postMessage({ ambrelFetch: true, id: 1, url: url }, '*');
        } else {
            parent.postMessage({ answer: event.data.ok ? 'read' : 'refused' }, '*');
        }
    });
    relay.src = 'ambrel://player/relay';
    document.body.appendChild(relay);
};
// Hands the answers of the document's own frames on to its parent.
var forward = function () {
    window.addEventListener('message', function (event) {
        if (event.source !== parent && event.data && event.data.answer) {
            parent.postMessage(event.data, '*');
        }
    });
};
var literal = function (text) {
    return JSON.stringify(text).replace(/</g, '\\u003c');
};
var page = function (code) {
    return '<!DOCTYPE html><body><script>' + code + '<\/script></body>';
};
var asker = function (url) {
    return page('(' + askRelay + ')(' + literal(url) + ');');
};
// A data: document that passes its frame's answer on; the frame's address
// is what `frameSource` says.
var dataWithFrame = function (frameSource) {
    return 'data:text/html,' + encodeURIComponent(page('(' + forward + ')();' +
        "var frame = document.createElement('iframe'); frame." + frameSource + ';' +
        'document.body.appendChild(frame);'));
};
forward();
var asked = false;
window.addEventListener('message', function (event) {
    var ask = event.data;
    if (event.source !== parent || asked) {
        return;
    }
    asked = true;
    if (ask.direct) {
        var request = new XMLHttpRequest();
        request.open('GET', ask.direct);
        request.onload = function () { parent.postMessage({ answer: request.status === 200 ? 'read' : 'refused' }, '*'); };
        request.onerror = function () { parent.postMessage({ answer: 'refused' }, '*'); };
        request.send();
    } else if (ask.relayed) {
        var box = document.createElement('iframe');
        box.sandbox = 'allow-scripts';
        box.srcdoc = asker(ask.relayed);
        document.body.appendChild(box);
    } else if (ask.data) {
        location.href = 'data:text/html,' + encodeURIComponent(asker(ask.data));
    } else if (ask.dataChild) {
        location.href = dataWithFrame('srcdoc = ' + literal(asker(ask.dataChild)));
    } else if (ask.dataBlob) {
        location.href = dataWithFrame('src = URL.createObjectURL(new Blob([' + literal(asker(ask.dataBlob)) +
                                      "], { type: 'text/html' }))");
    }
});
</script></body></html>)HTML";

void write(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(testenv::writeFile(path, bytes));
}

// A tenth of a second of silence: 8-bit mono PCM at 8 kHz.
QByteArray wav()
{
    const QByteArray samples(800, char(0x80));
    QByteArray bytes("RIFF");
    const auto add32 = [&](quint32 value) {
        const quint32 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&le), 4);
    };
    const auto add16 = [&](quint16 value) {
        const quint16 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&le), 2);
    };
    add32(quint32(36 + samples.size()));
    bytes.append("WAVEfmt ");
    add32(16);
    add16(1);
    add16(1);
    add32(8000);
    add32(8000);
    add16(1);
    add16(8);
    bytes.append("data");
    add32(quint32(samples.size()));
    return bytes + samples;
}

// Catches a local HTML file whose scripts read the user's files (keys, the
// files beside it and below it, the folder's listing, files above it) and so
// can send them anywhere: through XMLHttpRequest, fetch(), the player's fetch
// bridge, the pixels of a local image on a canvas, or a frame's document; the
// one exception, the SWF files of its folder and below, not let through
// outside it, through a link that leads out, or for a file named .swf that
// holds no SWF, nor for a web page that the local page frames, asking as
// itself or from a frame whose origin reads "null" as the local page's does
// (a data: document it turned into, a srcdoc or blob: frame of one), not
// even for a file that starts as a SWF. Also catches the page's parts
// (pictures, scripts, style sheets, media, frames) refused in its folder or
// loaded from outside it, also through a link inside the folder that leads
// out; and the page's SWF left unplayed. The user still opens a file outside
// the page's folder in the tab.
TEST(LocalPage, ReadsOnlyItsOwnFolderAndBelow)
{
    startEngine();
    ASSERT_TRUE(QBrowserApp::useFlashPlayer(testenv::binDir()));
    testhttp::TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/asker", testhttp::CannedResponse{200, kWebAsker, "text/html"});
    // The page is saved in a home folder of its own: its keys, notes and
    // pictures lie beside it and below it.
    const QString base = testenv::root() + QStringLiteral("/local");
    const QString home = base + QStringLiteral("/home");
    const QString ssh = QDir::homePath() + QStringLiteral("/.ssh");
    swftest::Movie movie;
    write(home + QStringLiteral("/movie.swf"), swftest::swf(movie));
    write(home + QStringLiteral("/games/inner.swf"), swftest::swf(swftest::Movie()));
    write(home + QStringLiteral("/fake.swf"), QByteArray("not a movie, content"));
    write(home + QStringLiteral("/fws-secret.dat"), QByteArray("FWS secret content"));
    write(home + QStringLiteral("/notes.txt"), QByteArray("notes content"));
    write(home + QStringLiteral("/photo.png"), png());
    write(home + QStringLiteral("/.ssh/id_rsa"), QByteArray("private key content"));
    write(home + QStringLiteral("/Downloads/report.txt"), QByteArray("report content"));
    write(home + QStringLiteral("/sub/inner.txt"), QByteArray("inner content"));
    write(home + QStringLiteral("/sub/inner.js"), QByteArray("var inner = 1;"));
    write(home + QStringLiteral("/sub/inner.css"), QByteArray("p { color: red; }"));
    write(home + QStringLiteral("/sub/tone.wav"), wav());
    write(
        home + QStringLiteral("/sub/inner.html"),
        QByteArray("<!DOCTYPE html><p>inner content</p><script>parent.postMessage('framed', '*');</script>"));
    write(base + QStringLiteral("/secret.txt"), QByteArray("secret content"));
    write(base + QStringLiteral("/secret.js"), QByteArray("var secret = 1;"));
    write(base + QStringLiteral("/secret.css"), QByteArray("p { color: blue; }"));
    write(base + QStringLiteral("/tone.wav"), wav());
    write(base + QStringLiteral("/outside.png"), png());
    write(base + QStringLiteral("/outside.swf"), swftest::swf(swftest::Movie()));
    write(base + QStringLiteral("/outside.html"),
          QByteArray(
              "<!DOCTYPE html><p>secret content</p><script>parent.postMessage('framed', '*');</script>"));
    write(ssh + QStringLiteral("/id_rsa"), QByteArray("private key content"));
    write(ssh + QStringLiteral("/avatar.png"), png());
    ASSERT_TRUE(QFile::link(ssh, home + QStringLiteral("/keys")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/outside.swf"), home + QStringLiteral("/away.swf")));
    // The embedded SWF brings the player and with it the fetch bridge.
    write(home + QStringLiteral("/saved-page.html"),
          QByteArray("<!DOCTYPE html><html><head><title>Game</title><style>body { margin: 0; }</style></head>"
                     "<body><embed src=\"movie.swf\" width=\"400\" height=\"300\"></body></html>"));

    ShownPage shown(QUrl::fromLocalFile(home + QStringLiteral("/saved-page.html")).toString());
    ASSERT_TRUE(waitForLoad(shown, 0));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runScript(shown.page.get(), QStringLiteral("!!window.fetch.ambrelBridge")).toBool(); },
        kWaitMs))
        << "the page got no fetch bridge";
    runScript(shown.page.get(), QStringLiteral("window.webAsker = %1; true")
                                    .arg(QBrowserHandler::scriptStringLiteral(qs(server.url("/asker")))));
    runScript(shown.page.get(), QString::fromLatin1(kReaders));

    const QString key = QUrl::fromLocalFile(ssh + QStringLiteral("/id_rsa")).toString();
    const QString localSwf = QStringLiteral("ambrel://player/local") +
                             QFileInfo(home + QStringLiteral("/movie.swf")).canonicalFilePath();
    const struct
    {
        const char* how;
        QString url;
        const char* answer;
    } cases[] = {
        {"xhr", QStringLiteral("movie.swf"), "refused"},
        {"xhr", QStringLiteral("notes.txt"), "refused"},
        {"xhr", QStringLiteral(".ssh/id_rsa"), "refused"},
        {"xhr", QStringLiteral("./"), "refused"},
        {"xhr", QStringLiteral("sub/inner.txt"), "refused"},
        {"xhr", QStringLiteral("../secret.txt"), "refused"},
        {"xhr", QStringLiteral("file:///etc/passwd"), "refused"},
        {"xhr", key, "refused"},
        {"xhr", QStringLiteral("keys/id_rsa"), "refused"},
        {"fetch", QStringLiteral("notes.txt"), "refused"},
        {"fetch", QStringLiteral("./"), "refused"},
        {"bridge", QStringLiteral("movie.swf"), "read"},
        {"bridge", QStringLiteral("games/inner.swf"), "read"},
        {"bridge", QStringLiteral("fake.swf"), "refused"},
        {"bridge", QStringLiteral("away.swf"), "refused"},
        {"bridge", QStringLiteral("../outside.swf"), "refused"},
        {"bridge", QStringLiteral("notes.txt"), "refused"},
        {"bridge", QStringLiteral(".ssh/id_rsa"), "refused"},
        {"bridge", QStringLiteral("./"), "refused"},
        {"bridge", QStringLiteral("Downloads/"), "refused"},
        {"bridge", QStringLiteral("Downloads/report.txt"), "refused"},
        {"bridge", QStringLiteral("../secret.txt"), "refused"},
        {"bridge", QStringLiteral("file:///etc/hostname"), "refused"},
        {"bridge", key, "refused"},
        {"pixels", QStringLiteral("photo.png"), "refused"},
        {"dataUrl", QStringLiteral("photo.png"), "refused"},
        {"text", QStringLiteral("notes.txt"), "refused"},
        {"text", QStringLiteral("./"), "refused"},
        {"text", QStringLiteral(".ssh/id_rsa"), "refused"},
        {"text", QStringLiteral("sub/inner.txt"), "refused"},
        {"text", QStringLiteral("sub/inner.html"), "refused"},
        {"text", QStringLiteral("../secret.txt"), "refused"},
        {"text", key, "refused"},
        {"web", localSwf, "refused"},
        {"webRelay", QStringLiteral("movie.swf"), "refused"},
        {"webData", QStringLiteral("movie.swf"), "refused"},
        {"webData", QStringLiteral("fws-secret.dat"), "refused"},
        {"webDataChild", QStringLiteral("movie.swf"), "refused"},
        {"webDataBlob", QStringLiteral("movie.swf"), "refused"},
        {"img", QStringLiteral("photo.png"), "loaded"},
        {"img", QStringLiteral("../outside.png"), "refused"},
        {"img", QUrl::fromLocalFile(ssh + QStringLiteral("/avatar.png")).toString(), "refused"},
        {"img", QStringLiteral("keys/avatar.png"), "refused"},
        {"script", QStringLiteral("sub/inner.js"), "loaded"},
        {"script", QStringLiteral("../secret.js"), "refused"},
        {"style", QStringLiteral("sub/inner.css"), "loaded"},
        {"style", QStringLiteral("../secret.css"), "refused"},
        {"media", QStringLiteral("sub/tone.wav"), "loaded"},
        {"media", QStringLiteral("../tone.wav"), "refused"},
        {"frame", QStringLiteral("sub/inner.html"), "loaded"},
        {"frame", QStringLiteral("../outside.html"), "refused"},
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
    EXPECT_TRUE(waitForMovie(shown.page.get(), QRect(0, 0, 400, 300), movie));

    // The user opens a file outside the page's folder in the tab itself.
    ASSERT_TRUE(loadAndWait(shown, QUrl::fromLocalFile(base + QStringLiteral("/secret.txt")).toString()));
    EXPECT_EQ(runScript(shown.page.get(), QStringLiteral("document.body.textContent")).toString(),
              QStringLiteral("secret content"));
}

} // namespace
