#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

#include <memory>

class QTemporaryDir;
class QWebEngineDownloadItem;
class QWebEnginePage;

// SWF files of the web play in the tab that opens them, as local ones do,
// while the stand-in Flash player is on. The player page is of the player's
// own origin and may not read another origin's file, so the engine fetches
// the file (with the page's cookies, proxy and certificate checks) into a
// folder of this tab's own, and the player page plays that copy under the
// web address. The folder goes with the tab.
//
// One fetch runs at a time: a new one cancels the one before. A fetch stops
// at QPlayerSchemeHandler::webSwfLimit(), and the player page says the file
// is too large. The folder keeps one copy, that of the latest fetch: going
// back to an earlier player page fetches its SWF again.
//
// Only the tab's own top-level navigation becomes a player page, while it is
// under way or as the download it ended in. A frame's answer of SWF type is
// refused: it would otherwise take the whole tab, and the engine cannot load
// the player into that frame (see take()).
class QWebSwfFetch : public QObject
{
    Q_OBJECT

public:
    // `page` is the tab's page; it outlives this object, and the tab's
    // profile outlives the page.
    explicit QWebSwfFetch(QWebEnginePage* page);
    ~QWebSwfFetch() override;

    // An http(s) address whose path names a SWF file.
    static bool isWebSwf(const QUrl& url);

    // The page let a navigation to `url` through (QWebEnginePage::
    // acceptNavigationRequest): its top frame's (a link, a typed address, a
    // step in its history, a server's redirect of one of these) or a frame's.
    void navigationRequested(const QUrl& url, bool isMainFrame);
    // The top frame shows a new document, or went to another place in its
    // document: the navigation before is over.
    void topFrameChanged();
    // The page's load ended without a document of its own
    // (QWebEnginePage::loadFinished with false).
    void loadFailed();

    // Fetches the SWF at `address` and loads its player page into the page.
    // False when the page has no player to play it in.
    bool play(const QUrl& address);
    // Takes over a download that is one of this object's fetches, or the
    // tab's own top-level navigation whose answer turned out to be a SWF:
    // the file goes into the tab's folder and plays. Any other answer of SWF
    // type to this page is a frame's, or no navigation's at all: it is
    // cancelled, and nothing of it is kept. False for any other download,
    // which is left as it is. A download of the top navigation's address,
    // and the first one after that navigation ended, ends the navigation.
    bool take(QWebEngineDownloadItem* item);

private:
    struct Fetch
    {
        QUrl playerPage;
        QPointer<QWebEngineDownloadItem> item;
        bool tooLarge = false;
        bool done = false;
    };

    // Starts a fetch of `address` into a new copy, in place of the folder's
    // copy; for the player page `playerPage`, or for a new one when that is
    // empty. The player page; empty when the page has no player.
    QUrl addFetch(const QUrl& address, const QUrl& playerPage = QUrl());
    // A player page whose copy was dropped is asked for again.
    void refetch(const QUrl& playerPage);
    void dropKept();
    void showLater(const QUrl& playerPage);
    void accept(const QString& name, QWebEngineDownloadItem* item);
    void onProgress(const QString& name, qint64 received, qint64 total);
    // The engine asked for a document or a download (QLocalFileInterceptor).
    void onDocumentRequested(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type);
    void dropTopNavigation();
    // Tells the player page how the fetch ended.
    void finish(const QString& name);
    void cancelRunning();

    QWebEnginePage* m_page;
    std::unique_ptr<QTemporaryDir> m_folder;
    // File name in the folder -> its fetch.
    QHash<QString, Fetch> m_fetches;
    // The fetch that runs; empty when none does.
    QString m_current;
    // The one copy the folder keeps, whole or still arriving; empty for none.
    QString m_kept;
    // Where the top frame's latest navigation went, as long as a download of
    // that address can only be its answer: until the top frame shows a
    // document, or the navigation ended and the page got its next download,
    // or anything else asked for the same address (a frame sent there, a
    // link with a download attribute), after which the two answers cannot
    // be told apart. A download names no frame; this is all that tells the
    // tab's own answer from a frame's.
    QUrl m_topNavigation;
    // The engine asked for m_topNavigation for that navigation.
    bool m_topAsked = false;
    // The navigation ended without a document; what may still come of it is
    // the download it turned into.
    bool m_topEnded = false;
};
