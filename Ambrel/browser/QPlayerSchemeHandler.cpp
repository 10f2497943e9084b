#include "QPlayerSchemeHandler.h"

#include "QBrowserHandler.h"
#include "QLocalFileInterceptor.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtConcurrent>

#include <zlib.h>

#include <array>
#include <utility>

namespace {

const char kScheme[] = "ambrel";
const char kHost[] = "player";
const char kLoader[] = "ruffle.js";
const char kPlayPrefix[] = "/play/";
const char kSwfPrefix[] = "/swf/";
// A SWF file of the tab's local page, by its path: /local/<path>.
const char kLocalPrefix[] = "/local/";
const char kPlacedPrefix[] = "/placed/";
// The frame through which local pages get the player's files.
const char kRelayPath[] = "/relay";
// A SWF header: signature, version, length; the smallest file that has one.
constexpr qint64 kSwfHeaderSize = 8;
constexpr qint64 kSignatureSize = 3;
constexpr qint64 kReadChunk = 64 * 1024;
// The most a compressed SWF may say it holds. The check inflates the whole
// body, on a worker thread but while the tab waits, and the player would have
// to hold it all in its memory: a header beyond this is a file too large to
// play, not one to spend seconds inflating.
constexpr quint32 kMaxSwfLength = 512u * 1024 * 1024;
// Some tools write a length a little off; a body that inflates to slightly
// more than its header says still plays. More than that is a damaged file,
// or one made to inflate without end.
constexpr qint64 kLengthSlack = 64 * 1024;

bool g_playerOn = false;
// Well above the largest Flash games that were published.
qint64 g_webSwfLimit = 256LL * 1024 * 1024;

QString& playerFolderValue()
{
    static QString folder;
    return folder;
}

// The player's files by name, each the canonical path of a regular file that
// lies directly in the player folder: nothing outside it, no sub-folder and
// no link that leads out can be named through the scheme.
QMap<QString, QString> playerFiles()
{
    QMap<QString, QString> files;
    const QString folder = QFileInfo(playerFolderValue()).canonicalFilePath();
    if (folder.isEmpty()) {
        return files;
    }
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = entry.canonicalFilePath();
        if (!entry.isSymLink() && QFileInfo(target).absolutePath() == folder) {
            files.insert(entry.fileName(), target);
        }
    }
    return files;
}

QByteArray mimeType(const QString& fileName)
{
    if (fileName.endsWith(QLatin1String(".wasm"))) {
        // The engine compiles a module while it streams in only when it
        // arrives with this type.
        return QByteArrayLiteral("application/wasm");
    }
    if (fileName.endsWith(QLatin1String(".js"))) {
        return QByteArrayLiteral("text/javascript");
    }
    return QByteArrayLiteral("text/plain");
}

// What the scheme answers at all: a GET of the player's host without a query.
bool isPlainGet(const QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    return job->requestMethod() == "GET" && url.host() == QLatin1String(kHost) && !url.hasQuery();
}

// "ambrel://player/", where the player's files are.
QString rootUrl()
{
    return QStringLiteral("%1://%2/").arg(QLatin1String(kScheme), QLatin1String(kHost));
}

QString newToken()
{
    QString token;
    for (int i = 0; i < 4; ++i) {
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    }
    return token;
}

QUrl playPage(const QString& token)
{
    return QUrl(QStringLiteral("%1://%2%3%4")
                    .arg(QLatin1String(kScheme), QLatin1String(kHost), QLatin1String(kPlayPrefix), token));
}

// The token of a player page's address; empty for any other address.
QString tokenOf(const QUrl& playerPage)
{
    if (playerPage.scheme() != QLatin1String(kScheme) || playerPage.host() != QLatin1String(kHost) ||
        !playerPage.path().startsWith(QLatin1String(kPlayPrefix))) {
        return QString();
    }
    return playerPage.path().mid(int(qstrlen(kPlayPrefix)));
}

// Uncompressed, zlib or LZMA.
bool isSwfSignature(const QByteArray& signature)
{
    return signature == "FWS" || signature == "CWS" || signature == "ZWS";
}

// Whether the request comes from a page of the player's own origin (the
// relay frame, a player page), not from a page of any other.
bool isFromPlayer(const QWebEngineUrlRequestJob* job)
{
    const QUrl initiator = job->initiator();
    return initiator.scheme() == QLatin1String(kScheme) && initiator.host() == QLatin1String(kHost);
}

// Inflates the body of a CWS file without keeping it, and no more than
// `limit` bytes of it: a file whose stream breaks off, is corrupt, or goes on
// past the limit is damaged. A stream that ends before the header's length is
// taken, as players take it.
bool inflatesWithin(QFile& file, qint64 limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    std::array<Bytef, 64 * 1024> out{};
    qint64 inflated = 0;
    int status = Z_OK;
    while (status == Z_OK && inflated <= limit) {
        const QByteArray in = file.read(kReadChunk);
        if (in.isEmpty()) {
            break;
        }
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        stream.avail_in = uInt(in.size());
        // A full output buffer may leave inflated bytes behind even when the
        // input is used up.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            inflated += qint64(out.size() - stream.avail_out);
        } while (status == Z_OK && inflated <= limit && (stream.avail_in > 0 || stream.avail_out == 0));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END && inflated <= limit;
}

} // namespace

QPlayerSchemeHandler::QPlayerSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QByteArray QPlayerSchemeHandler::schemeName()
{
    return QByteArray(kScheme);
}

void QPlayerSchemeHandler::registerScheme()
{
    QWebEngineUrlScheme scheme(schemeName());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so that https pages load the player without a mixed-content
    // block; CORS, so that any page may fetch its modules.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void QPlayerSchemeHandler::install(QWebEngineProfile* profile)
{
    if (QWebEngineUrlScheme::schemeByName(schemeName()).name().isEmpty()) {
        return;
    }
    profile->installUrlSchemeHandler(schemeName(), new QPlayerSchemeHandler(profile));
}

QPlayerSchemeHandler* QPlayerSchemeHandler::of(QWebEngineProfile* profile)
{
    return qobject_cast<QPlayerSchemeHandler*>(
        const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(schemeName())));
}

bool QPlayerSchemeHandler::isPlayerOn()
{
    return g_playerOn;
}

void QPlayerSchemeHandler::setPlayerOn(bool on)
{
    g_playerOn = on;
}

void QPlayerSchemeHandler::setPlayerFolder(const QString& folder)
{
    playerFolderValue() = folder;
}

bool QPlayerSchemeHandler::hasPlayerFiles(const QString& folder)
{
    return QFileInfo(folder + QLatin1Char('/') + QLatin1String(kLoader)).isFile();
}

QString QPlayerSchemeHandler::loaderUrl()
{
    return QStringLiteral("%1://%2/%3")
        .arg(QLatin1String(kScheme), QLatin1String(kHost), QLatin1String(kLoader));
}

QString QPlayerSchemeHandler::placedLoaderUrl(const QString& key)
{
    return QStringLiteral("%1://%2%3%4/%5")
        .arg(QLatin1String(kScheme), QLatin1String(kHost), QLatin1String(kPlacedPrefix), key,
             QLatin1String(kLoader));
}

QString QPlayerSchemeHandler::fetchBridgeSource(const QString& localPageKey)
{
    static const char kSource[] = R"JS((function (prefix, relayUrl, relayOrigin, localPageKey) {
    'use strict';
    var pageFetch = window.fetch;
    if (typeof pageFetch !== 'function' || pageFetch.ambrelBridge) {
        return;
    }
    var localPage = location.protocol === 'file:';
    // One XMLHttpRequest for a part of a file of the scheme; the handler
    // answers 206 with that part, or 200 with the whole file.
    var partRequest = function (url, from, size) {
        return new Promise(function (resolve, reject) {
            var request = new XMLHttpRequest();
            request.open('GET', url);
            request.setRequestHeader('Range', 'bytes=' + from + '-' + (from + size - 1));
            request.responseType = 'arraybuffer';
            request.onload = function () {
                if (request.status === 206 || (request.status === 200 && from === 0)) {
                    resolve(request);
                } else {
                    reject(new TypeError('Failed to fetch ' + url));
                }
            };
            request.onerror = function () {
                reject(new TypeError('Failed to fetch ' + url));
            };
            request.send();
        });
    };
    // An XMLHttpRequest hands its body over only once it is whole, and the
    // engine would compile the player's module only then: the file comes in
    // parts instead, and the answer's body streams them as they arrive, so
    // that compiling overlaps reading.
    var partSize = 1 << 20;
    var viaParts = function (url) {
        return partRequest(url, 0, partSize).then(function (first) {
            var type = first.getResponseHeader('Content-Type') || '';
            var total = first.status === 206
                ? Number(String(first.getResponseHeader('Content-Range') || '').split('/')[1])
                : first.response.byteLength;
            if (!(total >= first.response.byteLength)) {
                // A part of a file of unknown length.
                return viaRequest(url);
            }
            if (total === first.response.byteLength) {
                return new Response(first.response, { status: 200, headers: { 'Content-Type': type } });
            }
            var body = new ReadableStream({
                start: function (controller) {
                    var next = function (from) {
                        if (from >= total) {
                            controller.close();
                            return;
                        }
                        partRequest(url, from, partSize).then(function (part) {
                            if (part.status !== 206 || part.response.byteLength === 0) {
                                throw new TypeError('Failed to fetch ' + url);
                            }
                            controller.enqueue(new Uint8Array(part.response));
                            next(from + part.response.byteLength);
                        }).catch(function (error) {
                            controller.error(error);
                        });
                    };
                    controller.enqueue(new Uint8Array(first.response));
                    next(first.response.byteLength);
                }
            });
            return new Response(body, {
                status: 200,
                headers: { 'Content-Type': type, 'Content-Length': String(total) }
            });
        });
    };
    var viaRequest = function (url) {
        return new Promise(function (resolve, reject) {
            var request = new XMLHttpRequest();
            request.open('GET', url);
            request.responseType = 'arraybuffer';
            request.onload = function () {
                // A local file answers with status 0.
                if (request.status !== 200 && request.status !== 0) {
                    reject(new TypeError('Failed to fetch ' + url));
                    return;
                }
                resolve(new Response(request.response, {
                    status: 200,
                    headers: { 'Content-Type': request.getResponseHeader('Content-Type') || '' }
                }));
            };
            request.onerror = function () {
                reject(new TypeError('Failed to fetch ' + url));
            };
            request.send();
        });
    };
    // A page of the file: scheme may not request the player's files, not
    // even with CORS, nor read its own SWF; a hidden frame of the player's
    // own origin fetches them and hands the bytes over.
    var relay = null;
    var relayReady = null;
    var pending = {};
    var nextId = 1;
    var viaRelay = function (url) {
        if (!relayReady) {
            relayReady = new Promise(function (resolve) {
                relay = document.createElement('iframe');
                relay.style.display = 'none';
                window.addEventListener('message', function (event) {
                    if (!relay || event.source !== relay.contentWindow) {
                        return;
                    }
                    var answer = event.data || {};
                    if (answer.ambrelRelayReady) {
                        resolve();
                        return;
                    }
                    var waiting = pending[answer.id];
                    if (!waiting) {
                        return;
                    }
                    delete pending[answer.id];
                    if (answer.ok) {
                        waiting.resolve(new Response(answer.body, {
                            status: 200,
                            headers: { 'Content-Type': answer.type || '' }
                        }));
                    } else {
                        waiting.reject(new TypeError('Failed to fetch ' + waiting.url));
                    }
                });
                relay.src = relayUrl;
                (document.body || document.documentElement).appendChild(relay);
            });
        }
        return relayReady.then(function () {
            return new Promise(function (resolve, reject) {
                var id = nextId++;
                pending[id] = { resolve: resolve, reject: reject, url: url };
                // The key goes to the relay frame's own origin only: were the
                // frame sent elsewhere meanwhile, the engine drops the message.
                relay.contentWindow.postMessage({ ambrelFetch: true, id: id, url: url, key: localPageKey },
                                                relayOrigin);
            });
        });
    };
    var bridge = function (input) {
        var url = String(typeof input === 'object' && input !== null && 'url' in input ? input.url : input);
        if (url.slice(0, prefix.length) === prefix) {
            return localPage ? viaRelay(url) : viaParts(url);
        }
        // The engine's fetch() knows no file: addresses; the relay hands a
        // local page the SWF files of its folder, and no other file.
        if (localPage) {
            var target = null;
            try {
                target = new URL(url, location.href);
            } catch (error) {
                // Not an address: the page's own fetch() rejects it.
            }
            if (target && target.protocol === 'file:') {
                return viaRelay(target.href);
            }
        }
        return pageFetch.apply(this, arguments);
    };
    bridge.ambrelBridge = true;
    window.fetch = bridge;
})(%1, %2, %3, %4);
)JS";
    return QString::fromLatin1(kSource).arg(
        QBrowserHandler::scriptStringLiteral(rootUrl()),
        QBrowserHandler::scriptStringLiteral(
            QStringLiteral("%1://%2%3")
                .arg(QLatin1String(kScheme), QLatin1String(kHost), QLatin1String(kRelayPath))),
        QBrowserHandler::scriptStringLiteral(
            QStringLiteral("%1://%2").arg(QLatin1String(kScheme), QLatin1String(kHost))),
        localPageKey);
}

QByteArray QPlayerSchemeHandler::relayPage()
{
    // Answers a parent page's requests for the player's files, and a local
    // parent page's for its local files, and nothing else: the address's
    // name, decoded, must be one of the player folder's names, and the frame
    // fetches that name in its one plain form. The scheme decodes what it is
    // asked for, so a check on the encoded text would let "swf%2F<token>"
    // through as "swf/<token>". The files are what any page may load; the
    // SWF of a player page is not among them. A local file's path is taken
    // apart into names, each decoded and refused when it is empty, "." or
    // ".." or holds a slash, and written again encoded under
    // "local/<key>/", with the key the asking page sent; the scheme decides
    // whether the key is the tab's and which of those files it hands over.
    // Who asks is not for this frame to judge: the origin of a local page,
    // "null", is also that of every data:, about:blank, srcdoc, blob: or
    // sandboxed frame, whoever made it, and the frame cannot read where its
    // parent's document came from.
    static const char kPage[] = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
(function (prefix, names) {
    'use strict';
    var localAddress = function (url, key) {
        if (typeof key !== 'string' || !/^[0-9a-f]+$/.test(key)) {
            return null;
        }
        var target = null;
        try {
            target = new URL(url);
        } catch (error) {
            return null;
        }
        if (target.protocol !== 'file:' || target.host !== '') {
            return null;
        }
        var parts = target.pathname.split('/').slice(1);
        for (var i = 0; i < parts.length; ++i) {
            var part = null;
            try {
                part = decodeURIComponent(parts[i]);
            } catch (error) {
                return null;
            }
            if (part === '' || part === '.' || part === '..' || part.indexOf('/') >= 0) {
                return null;
            }
            parts[i] = encodeURIComponent(part);
        }
        return prefix + 'local/' + key + '/' + parts.join('/');
    };
    window.addEventListener('message', function (event) {
        var ask = event.data || {};
        if (!ask.ambrelFetch || event.source !== window.parent) {
            return;
        }
        var url = String(ask.url);
        var answer = function (reply, transfer) {
            reply.id = ask.id;
            window.parent.postMessage(reply, '*', transfer || []);
        };
        var address = null;
        if (url.slice(0, prefix.length) === prefix) {
            var name = null;
            try {
                name = decodeURIComponent(url.slice(prefix.length));
            } catch (error) {
                // A broken escape names no file.
            }
            if (name !== null && names.indexOf(name) >= 0) {
                address = prefix + encodeURIComponent(name);
            }
        } else {
            address = localAddress(url, ask.key);
        }
        if (address === null) {
            answer({ ok: false });
            return;
        }
        var request = new XMLHttpRequest();
        request.open('GET', address);
        request.responseType = 'arraybuffer';
        request.onload = function () {
            if (request.status !== 200) {
                answer({ ok: false });
                return;
            }
            answer({ ok: true, body: request.response, type: request.getResponseHeader('Content-Type') || '' },
                   [request.response]);
        };
        request.onerror = function () {
            answer({ ok: false });
        };
        request.send();
    });
    window.parent.postMessage({ ambrelRelayReady: true }, '*');
})(%1, %2);
</script></head><body></body></html>
)HTML";
    const QJsonArray names = QJsonArray::fromStringList(playerFiles().keys());
    return QString::fromLatin1(kPage)
        .arg(QBrowserHandler::scriptStringLiteral(rootUrl()),
             QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)))
        .toUtf8();
}

QString QPlayerSchemeHandler::configLiteral()
{
    return QStringLiteral(
               "{autoplay: 'on', unmuteOverlay: 'hidden', splashScreen: false, allowFullscreen: true,"
               " publicPath: %1}")
        .arg(QBrowserHandler::scriptStringLiteral(rootUrl()));
}

bool QPlayerSchemeHandler::isLocalSwf(const QUrl& url)
{
    return url.isLocalFile() && url.path().endsWith(QLatin1String(".swf"), Qt::CaseInsensitive);
}

QPlayerSchemeHandler::SwfCheck QPlayerSchemeHandler::checkSwf(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return SwfCheck::Missing;
    }
    if (file.size() == 0) {
        return SwfCheck::Empty;
    }
    const QByteArray header = file.read(kSwfHeaderSize);
    const QByteArray signature = header.left(kSignatureSize);
    if (header.size() < kSwfHeaderSize || !isSwfSignature(signature)) {
        return SwfCheck::NotSwf;
    }
    const quint32 declared = quint32(quint8(header[4])) | quint32(quint8(header[5])) << 8 |
                             quint32(quint8(header[6])) << 16 | quint32(quint8(header[7])) << 24;
    if (declared <= kSwfHeaderSize) {
        return SwfCheck::Damaged;
    }
    if (signature == "FWS") {
        return qint64(declared) <= file.size() ? SwfCheck::Ok : SwfCheck::Damaged;
    }
    if (signature == "CWS") {
        if (declared > kMaxSwfLength) {
            return SwfCheck::TooLarge;
        }
        return inflatesWithin(file, qint64(declared) - kSwfHeaderSize + kLengthSlack) ? SwfCheck::Ok
                                                                                      : SwfCheck::Damaged;
    }
    // LZMA bodies are left to the player, which shows its own error panel.
    return SwfCheck::Ok;
}

quint32 QPlayerSchemeHandler::maxSwfLength()
{
    return kMaxSwfLength;
}

QString QPlayerSchemeHandler::checkMessage(SwfCheck check, const QString& fileName)
{
    switch (check) {
    case SwfCheck::Ok:
        return QString();
    case SwfCheck::Missing:
        return QStringLiteral("找不到文件“%1”。").arg(fileName);
    case SwfCheck::Empty:
        return QStringLiteral("“%1”是空文件，无法播放。").arg(fileName);
    case SwfCheck::NotSwf:
        return QStringLiteral("“%1”不是SWF文件，无法播放。").arg(fileName);
    case SwfCheck::Damaged:
        return QStringLiteral("“%1”已损坏，无法播放。").arg(fileName);
    case SwfCheck::TooLarge:
        return QStringLiteral("“%1”太大，无法播放。").arg(fileName);
    }
    return QString();
}

qint64 QPlayerSchemeHandler::webSwfLimit()
{
    return g_webSwfLimit;
}

void QPlayerSchemeHandler::setWebSwfLimit(qint64 bytes)
{
    g_webSwfLimit = bytes;
}

QString QPlayerSchemeHandler::addPlacementKey()
{
    const QString key = newToken();
    m_placementKeys.insert(key);
    return key;
}

QString QPlayerSchemeHandler::addLocalPageKey()
{
    const QString key = newToken();
    m_localPageKeys.insert(key);
    return key;
}

QUrl QPlayerSchemeHandler::addLocalSwf(const QString& path)
{
    const QString token = newToken();
    m_files.insert(token, path);
    return playPage(token);
}

QUrl QPlayerSchemeHandler::addWebSwf(const QUrl& address, const QString& path)
{
    const QUrl page = addLocalSwf(path);
    m_webSwfs.insert(tokenOf(page), WebSwf{address, true, false, SwfCheck::Ok, {}});
    return page;
}

void QPlayerSchemeHandler::dropWebSwf(const QUrl& page)
{
    const auto found = m_webSwfs.find(tokenOf(page));
    if (found != m_webSwfs.end()) {
        found->dropped = true;
    }
}

void QPlayerSchemeHandler::refetchWebSwf(const QUrl& page, const QString& path)
{
    const QString token = tokenOf(page);
    if (m_webSwfs.contains(token)) {
        m_files.insert(token, path);
    }
}

void QPlayerSchemeHandler::finishWebSwf(const QUrl& page, SwfCheck failure)
{
    const QString token = tokenOf(page);
    const auto found = m_webSwfs.find(token);
    if (found == m_webSwfs.end()) {
        return;
    }
    found->fetching = false;
    found->failure = failure;
    const QList<QPointer<QWebEngineUrlRequestJob>> waiting = std::exchange(found->waiting, {});
    // A request whose navigation was abandoned meanwhile is gone.
    for (QWebEngineUrlRequestJob* job : waiting) {
        if (job) {
            answerPlayerPage(job, token);
        }
    }
}

void QPlayerSchemeHandler::setPage(const QUrl& pageUrl)
{
    m_page = pageUrl;
}

QUrl QPlayerSchemeHandler::addressOf(const QUrl& url) const
{
    const QString token = tokenOf(url);
    const auto web = m_webSwfs.constFind(token);
    if (web != m_webSwfs.constEnd()) {
        return web->address;
    }
    const auto found = m_files.constFind(token);
    return found == m_files.constEnd() ? QUrl() : QUrl::fromLocalFile(found.value());
}

void QPlayerSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    const QString token = playToken(job);
    if (!token.isEmpty()) {
        const auto web = m_webSwfs.find(token);
        if (web != m_webSwfs.end() && web->dropped) {
            web->dropped = false;
            web->fetching = true;
            web->failure = SwfCheck::Ok;
            web->waiting.append(job);
            emit webSwfWanted(playPage(token));
        } else if (web != m_webSwfs.end() && web->fetching) {
            web->waiting.append(job);
        } else {
            answerPlayerPage(job, token);
        }
        return;
    }
    const bool served = serve(job);
    if (!served) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
    emit requestHandled(url, served);
}

QString QPlayerSchemeHandler::playToken(const QWebEngineUrlRequestJob* job) const
{
    const QString path = job->requestUrl().path(QUrl::FullyDecoded);
    if (!isPlainGet(job) || !path.startsWith(QLatin1String(kPlayPrefix))) {
        return QString();
    }
    const QString token = path.mid(int(qstrlen(kPlayPrefix)));
    return m_files.contains(token) ? token : QString();
}

void QPlayerSchemeHandler::answerPlayerPage(QWebEngineUrlRequestJob* job, const QString& token)
{
    // Inflating a large compressed file takes a while; the window must not
    // freeze meanwhile, so the check runs on a worker and the page is
    // answered when it is done. The engine deletes a job whose request was
    // given up in between.
    const QPointer<QWebEngineUrlRequestJob> pending(job);
    const QUrl url = job->requestUrl();
    const auto web = m_webSwfs.constFind(token);
    if (web != m_webSwfs.constEnd() && web->failure != SwfCheck::Ok) {
        auto* page = new QBuffer(job);
        page->setData(playerPage(token, web->failure));
        job->reply(QByteArrayLiteral("text/html"), page);
        emit requestHandled(url, true);
        return;
    }
    auto* watcher = new QFutureWatcher<SwfCheck>(this);
    connect(watcher, &QFutureWatcher<SwfCheck>::finished, this, [this, watcher, pending, url, token] {
        watcher->deleteLater();
        if (!pending) {
            emit requestHandled(url, false);
            return;
        }
        auto* page = new QBuffer(pending);
        page->setData(playerPage(token, watcher->result()));
        pending->reply(QByteArrayLiteral("text/html"), page);
        emit requestHandled(url, true);
    });
    watcher->setFuture(QtConcurrent::run(&QPlayerSchemeHandler::checkSwf, m_files.value(token)));
}

bool QPlayerSchemeHandler::serve(QWebEngineUrlRequestJob* job)
{
    if (!isPlainGet(job)) {
        return false;
    }
    const QString path = job->requestUrl().path(QUrl::FullyDecoded);
    if (path == QLatin1String(kRelayPath)) {
        auto* page = new QBuffer(job);
        page->setData(relayPage());
        job->reply(QByteArrayLiteral("text/html"), page);
        return true;
    }
    QString file;
    QByteArray type;
    QString placedBy;
    if (path.startsWith(QLatin1String(kPlacedPrefix))) {
        const QString key = path.mid(int(qstrlen(kPlacedPrefix))).section(QLatin1Char('/'), 0, 0);
        if (!m_placementKeys.contains(key) ||
            path != QLatin1String(kPlacedPrefix) + key + QLatin1Char('/') + QLatin1String(kLoader)) {
            return false;
        }
        placedBy = key;
        file = playerFiles().value(QLatin1String(kLoader));
        type = mimeType(QLatin1String(kLoader));
    } else if (path.startsWith(QLatin1String(kSwfPrefix))) {
        file = m_files.value(path.mid(int(qstrlen(kSwfPrefix))));
        type = QByteArrayLiteral("application/x-shockwave-flash");
    } else if (path.startsWith(QLatin1String(kLocalPrefix))) {
        // Only the relay asks, for a local page; a web page framed by that
        // page may request the scheme itself. The key is what tells the
        // local page's own document from every other frame of the tab.
        const QString keyAndPath = path.mid(int(qstrlen(kLocalPrefix)));
        const QString key = keyAndPath.section(QLatin1Char('/'), 0, 0);
        if (!isFromPlayer(job) || !m_localPageKeys.contains(key)) {
            return false;
        }
        file = pageSwf(keyAndPath.mid(key.size()));
        type = QByteArrayLiteral("application/x-shockwave-flash");
    } else {
        // One name, directly below the root: the player files are a flat
        // list, and a name is looked up in it, never joined to a folder.
        const QString name = path.mid(1);
        if (!path.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('/'))) {
            return false;
        }
        file = playerFiles().value(name);
        type = mimeType(name);
    }
    if (file.isEmpty()) {
        return false;
    }
    auto* device = new QFile(file, job);
    if (!device->open(QIODevice::ReadOnly)) {
        return false;
    }
    job->reply(type, device);
    if (!placedBy.isEmpty()) {
        emit playerLoading(placedBy);
    }
    return true;
}

QString QPlayerSchemeHandler::pageSwf(const QString& path) const
{
    if (!QLocalFileInterceptor::isInPageFolder(path, m_page)) {
        return QString();
    }
    // The file that was checked is the one served, wherever a link leads.
    const QString target = QFileInfo(path).canonicalFilePath();
    QFile file(target);
    if (!QFileInfo(target).isFile() || !file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return isSwfSignature(file.read(kSignatureSize)) ? target : QString();
}

QByteArray QPlayerSchemeHandler::playerPage(const QString& token, SwfCheck check) const
{
    const QString path = m_files.value(token);
    const auto web = m_webSwfs.constFind(token);
    const bool fromWeb = web != m_webSwfs.constEnd();
    // A web SWF goes by the name in its address; the tab's copy has a name
    // of the browser's own.
    const QString fileName = !fromWeb                            ? QFileInfo(path).fileName()
                             : web->address.fileName().isEmpty() ? web->address.host()
                                                                 : web->address.fileName();
    const QString message = checkMessage(check, fileName);
    QString body;
    if (!message.isEmpty()) {
        body = QStringLiteral("<div id=\"message\">%1</div>").arg(message.toHtmlEscaped());
    } else {
        // The stage keeps its aspect and fills the tab; the bars beside it
        // are the page's black.
        body = QStringLiteral(
                   "<script>%4window.RufflePlayer = {config: Object.assign(%1, {letterbox: 'on'})};</script>"
                   "<script src=\"%2\"></script>"
                   "<script>(function () {"
                   "var player = window.RufflePlayer.newest().createPlayer();"
                   "player.id = 'player';"
                   "document.body.appendChild(player);"
                   "player.ruffle().load({url: %3});"
                   "})();</script>")
                   .arg(configLiteral(), loaderUrl(),
                        QBrowserHandler::scriptStringLiteral(QStringLiteral("%1://%2%3%4")
                                                                 .arg(QLatin1String(kScheme),
                                                                      QLatin1String(kHost),
                                                                      QLatin1String(kSwfPrefix), token)),
                        fetchBridgeSource(QStringLiteral("''")));
    }
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title><style>"
               "html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: #000; }"
               "#player { display: block; width: 100%; height: 100%; }"
               "#message { padding-top: 40vh; text-align: center; color: #ddd;"
               " font: 16px 'Microsoft YaHei', sans-serif; }"
               "</style></head><body>%2</body></html>")
        .arg(fileName.toHtmlEscaped(), body)
        .toUtf8();
}
