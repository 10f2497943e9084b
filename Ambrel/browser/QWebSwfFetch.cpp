#include "QWebSwfFetch.h"

#include "QLocalFileInterceptor.h"
#include "QPlayerSchemeHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <utility>

namespace {

bool isSwfType(const QString& mimeType)
{
    return mimeType.compare(QLatin1String("application/x-shockwave-flash"), Qt::CaseInsensitive) == 0 ||
           mimeType.compare(QLatin1String("application/futuresplash"), Qt::CaseInsensitive) == 0;
}

bool isWebScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The copy's name is the browser's own, never one from the web.
QString newFileName()
{
    return QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".swf");
}

} // namespace

QWebSwfFetch::QWebSwfFetch(QWebEnginePage* page) : m_page(page)
{
    if (QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(m_page->profile())) {
        // Not from inside the scheme's request: the fetch starts a download.
        connect(player, &QPlayerSchemeHandler::webSwfWanted, this, &QWebSwfFetch::refetch,
                Qt::QueuedConnection);
    }
    if (QLocalFileInterceptor* interceptor = QLocalFileInterceptor::of(m_page->profile())) {
        connect(interceptor, &QLocalFileInterceptor::documentRequested, this,
                &QWebSwfFetch::onDocumentRequested);
    }
}

QWebSwfFetch::~QWebSwfFetch()
{
    // The tab goes: nobody waits for the player page any more, and the
    // folder is removed after this.
    const auto running = m_fetches.constFind(m_current);
    if (running != m_fetches.constEnd() && running->item) {
        running->item->cancel();
    }
}

bool QWebSwfFetch::isWebSwf(const QUrl& url)
{
    return isWebScheme(url) && url.path().endsWith(QLatin1String(".swf"), Qt::CaseInsensitive);
}

void QWebSwfFetch::navigationRequested(const QUrl& url, bool isMainFrame)
{
    if (isMainFrame) {
        m_topNavigation = url;
        m_topAsked = false;
        m_topEnded = false;
    } else if (url == m_topNavigation) {
        // Both may turn into a download of the same address, and which one
        // comes first cannot be told: the tab stays where it is.
        dropTopNavigation();
    }
}

void QWebSwfFetch::onDocumentRequested(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type)
{
    if (url != m_topNavigation) {
        return;
    }
    // The navigation's own request comes right after the page let it
    // through; any other request for the address (a link with a download
    // attribute in a frame, which the engine never asks the page about, or
    // a frame sent there) may end in the download of that address as well.
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && !m_topAsked && !m_topEnded) {
        m_topAsked = true;
        return;
    }
    dropTopNavigation();
}

void QWebSwfFetch::topFrameChanged()
{
    dropTopNavigation();
}

void QWebSwfFetch::loadFailed()
{
    // A navigation answered without a document (204, 205), stopped, or
    // turned into a download ends without a new address, and the engine
    // tells the three apart to nobody: only the download, handed over after
    // the end, may still come. The end of an earlier load may be reported
    // after this navigation started; once its request has gone out, the end
    // is this navigation's.
    if (m_topAsked) {
        m_topEnded = true;
    }
}

void QWebSwfFetch::dropTopNavigation()
{
    m_topNavigation.clear();
    m_topAsked = false;
    m_topEnded = false;
}

bool QWebSwfFetch::play(const QUrl& address)
{
    const QUrl playerPage = addFetch(address);
    if (playerPage.isEmpty()) {
        return false;
    }
    m_page->download(address, m_current);
    showLater(playerPage);
    return true;
}

bool QWebSwfFetch::take(QWebEngineDownloadItem* item)
{
    if (item->state() != QWebEngineDownloadItem::DownloadRequested) {
        return false;
    }
    const QString name = item->suggestedFileName();
    const auto own = m_fetches.constFind(name);
    if (own != m_fetches.constEnd() && !own->item) {
        if (name != m_current) {
            // A later fetch took its place before the engine started this one.
            item->cancel();
            return true;
        }
        accept(name, item);
        return true;
    }
    if (item->page() != m_page) {
        return false;
    }
    // A navigation turns into one download at most, and once it has ended,
    // the engine hands that one over next.
    const bool topAnswer = !m_topNavigation.isEmpty() && item->url() == m_topNavigation;
    if (topAnswer || m_topEnded) {
        dropTopNavigation();
    }
    if (!isSwfType(item->mimeType()) || !isWebScheme(item->url())) {
        return false;
    }
    // Any other answer of SWF type is a frame's, or no navigation's at all (a
    // link with a download attribute, which script may click). The engine
    // names no download's frame, and has no way to load another page into
    // the frame whose navigation the download ended: it is refused, so that
    // the tab stays, nothing is kept and no dialog asks where to save it.
    if (!topAnswer) {
        item->cancel();
        return true;
    }
    // The tab's own navigation, answered with a SWF under an address that
    // does not say so: the engine would offer it for saving.
    const QUrl playerPage = addFetch(item->url());
    if (playerPage.isEmpty()) {
        return false;
    }
    accept(m_current, item);
    showLater(playerPage);
    return true;
}

void QWebSwfFetch::showLater(const QUrl& playerPage)
{
    // Not from inside the engine's navigation or download call.
    QMetaObject::invokeMethod(
        m_page, [page = m_page, playerPage] { page->load(playerPage); }, Qt::QueuedConnection);
}

QUrl QWebSwfFetch::addFetch(const QUrl& address, const QUrl& playerPage)
{
    QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(m_page->profile());
    if (!player) {
        return QUrl();
    }
    if (!m_folder) {
        // Made 0700 under the temporary folder, and removed with the tab.
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ambrel-swf-XXXXXX"));
    }
    if (!m_folder->isValid()) {
        return QUrl();
    }
    cancelRunning();
    dropKept();
    m_current = newFileName();
    m_kept = m_current;
    const QString path = m_folder->filePath(m_current);
    QUrl page = playerPage;
    if (page.isEmpty()) {
        page = player->addWebSwf(address, path);
    } else {
        player->refetchWebSwf(page, path);
    }
    m_fetches.insert(m_current, Fetch{page, nullptr, false});
    return page;
}

void QWebSwfFetch::refetch(const QUrl& playerPage)
{
    QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(m_page->profile());
    if (!player) {
        return;
    }
    const QUrl address = player->addressOf(playerPage);
    if (addFetch(address, playerPage).isEmpty()) {
        player->finishWebSwf(playerPage, QPlayerSchemeHandler::SwfCheck::Missing);
        return;
    }
    m_page->download(address, m_current);
}

void QWebSwfFetch::dropKept()
{
    if (m_kept.isEmpty()) {
        return;
    }
    const QString name = std::exchange(m_kept, QString());
    // The tab is leaving the page that plays the copy; the player read the
    // file as it started.
    QFile::remove(m_folder->filePath(name));
    if (QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(m_page->profile())) {
        player->dropWebSwf(m_fetches.value(name).playerPage);
    }
}

void QWebSwfFetch::accept(const QString& name, QWebEngineDownloadItem* item)
{
    Fetch& fetch = m_fetches[name];
    fetch.item = item;
    // A server that announces too much is not asked for any of it.
    if (item->totalBytes() > QPlayerSchemeHandler::webSwfLimit()) {
        fetch.tooLarge = true;
        item->cancel();
        finish(name);
        return;
    }
    item->setDownloadDirectory(m_folder->path());
    item->setDownloadFileName(name);
    connect(item, &QWebEngineDownloadItem::downloadProgress, this,
            [this, name](qint64 received, qint64 total) { onProgress(name, received, total); });
    // A download that breaks off is only interrupted, to be resumed, and
    // never finishes; this one is not resumed.
    connect(item, &QWebEngineDownloadItem::stateChanged, this,
            [this, name, item](QWebEngineDownloadItem::DownloadState state) {
                if (state == QWebEngineDownloadItem::DownloadInterrupted) {
                    item->cancel();
                }
                if (state != QWebEngineDownloadItem::DownloadRequested &&
                    state != QWebEngineDownloadItem::DownloadInProgress) {
                    finish(name);
                }
            });
    item->accept();
}

void QWebSwfFetch::onProgress(const QString& name, qint64 received, qint64 total)
{
    Fetch& fetch = m_fetches[name];
    if (received > QPlayerSchemeHandler::webSwfLimit() || total > QPlayerSchemeHandler::webSwfLimit()) {
        fetch.tooLarge = true;
        if (fetch.item) {
            fetch.item->cancel();
        }
    }
}

void QWebSwfFetch::finish(const QString& name)
{
    const auto found = m_fetches.find(name);
    if (found == m_fetches.end() || found->done) {
        return;
    }
    found->done = true;
    QWebEngineDownloadItem* item = found->item;
    // The engine reports progress only now and then: a fast server may have
    // finished a file beyond the limit before the fetch was told of it.
    found->tooLarge =
        found->tooLarge || (item && item->receivedBytes() > QPlayerSchemeHandler::webSwfLimit());
    const bool complete =
        item && item->state() == QWebEngineDownloadItem::DownloadCompleted && !found->tooLarge;
    if (!complete && m_folder) {
        QFile::remove(m_folder->filePath(name));
    }
    if (name == m_current) {
        m_current.clear();
    }
    QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(m_page->profile());
    if (!player) {
        return;
    }
    using Check = QPlayerSchemeHandler::SwfCheck;
    // What never arrived whole is as missing as a local file that is not there.
    player->finishWebSwf(found->playerPage, complete          ? Check::Ok
                                            : found->tooLarge ? Check::TooLarge
                                                              : Check::Missing);
}

void QWebSwfFetch::cancelRunning()
{
    if (m_current.isEmpty()) {
        return;
    }
    const QString name = m_current;
    const auto found = m_fetches.find(name);
    if (found != m_fetches.end() && found->item) {
        found->item->cancel();
    }
    finish(name);
}
