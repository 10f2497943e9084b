#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;
class QWebEngineUrlRequestJob;

// The stand-in for the missing Flash plug-in: Ruffle's web build, installed in
// the player folder beside the programs, reaches pages through the browser's
// own scheme "ambrel". One handler serves one tab's profile:
//
//   ambrel://player/<file>          a file of the player folder, nothing else
//   ambrel://player/placed/<key>/ruffle.js
//                                   the player's loader, put into a page by
//                                   the browser's own detector
//   ambrel://player/play/<token>    the player page of a local SWF, or of a
//                                   web SWF the tab fetched into a private
//                                   folder
//   ambrel://player/swf/<token>     that SWF's bytes
//   ambrel://player/relay           the frame that hands the player's files
//                                   to local (file:) pages, and their SWF
//   ambrel://player/local/<key>/<path>
//                                   a SWF file in the folder of the tab's
//                                   local page or below, for the relay only,
//                                   asked for by a local page of the tab
//
// A token stands for one local file the user asked this tab to play; it is
// random and known only to the handler of that tab's profile, so no other
// page can read the file, and no page can name a file of its own choosing.
// A local page names its own SWF files by path, yet the scripts of such a
// page read no other local file: the handler hands over nothing that lies
// outside the folder of the tab's top page or that does not start as a SWF
// does (FWS, CWS, ZWS), and only to the relay, for a document that is a
// local page itself (see addLocalPageKey()). A key, random too, is known
// to the tab's detector alone until it puts the loader into a page: a request
// with it tells that the browser placed a player there, where a request for
// the loader's plain address may come from any page.
class QPlayerSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // What a local file holds, as far as the player page needs to know
    // before the player sees it.
    enum class SwfCheck { Ok, Missing, Empty, NotSwf, Damaged, TooLarge };

    explicit QPlayerSchemeHandler(QObject* parent = nullptr);

    // "ambrel"
    static QByteArray schemeName();
    // Makes the scheme known to the engine; must run before the application
    // object exists.
    static void registerScheme();
    // Gives the profile a handler of its own, when the scheme was registered.
    static void install(QWebEngineProfile* profile);
    // The profile's handler; null when it has none.
    static QPlayerSchemeHandler* of(QWebEngineProfile* profile);

    // Whether pages get the player: false while the Flash plug-in is used.
    static bool isPlayerOn();
    static void setPlayerOn(bool on);
    // The folder whose files the scheme serves (<program folder>/player).
    static void setPlayerFolder(const QString& folder);
    // Whether the folder holds the player's loader script.
    static bool hasPlayerFiles(const QString& folder);
    // "ambrel://player/ruffle.js"
    static QString loaderUrl();
    // The loader's address with the key of a page's detector.
    static QString placedLoaderUrl(const QString& key);
    // Script that lets page code fetch() the scheme's addresses. The engine
    // allows fetch() for its built-in schemes only, yet the player fetches
    // its modules and SWF files; the script answers fetch() for this scheme
    // through XMLHttpRequest, which the engine does allow, and leaves every
    // other address to the page's own fetch(). A local (file:) page may not
    // request the scheme at all, nor read local files: it asks the relay
    // frame (relayPage()) for the player's files and for its SWF files
    // instead, sending it `localPageKey`: a script expression that yields
    // the tab's local page key in a document that is a local page itself,
    // and '' in any other.
    static QString fetchBridgeSource(const QString& localPageKey);
    // The relay frame's page: it fetches a player file for its parent page
    // and posts the bytes back, and a local file through
    // ambrel://player/local/ under the key its parent sent; it fetches
    // nothing else. The address is decoded before the name is looked up in
    // the player folder's list, and a local path's names are decoded and
    // checked one by one, so no encoding of a slash, of ".." or of anything
    // else reaches another address.
    static QByteArray relayPage();
    // The player's configuration as a script object literal: it starts
    // without a click, with no overlay or splash, and may go full screen; its
    // other files are in the scheme's root, whatever address its loader had.
    static QString configLiteral();

    // A file address the player takes over: a local file named *.swf.
    static bool isLocalSwf(const QUrl& url);
    // Reads and, when compressed, inflates the whole file: call it off the
    // UI thread. A compressed body is inflated no further than its header's
    // length (beyond a little slack it is damaged), and a header that says
    // more than maxSwfLength() makes the file too large.
    static SwfCheck checkSwf(const QString& path);
    static quint32 maxSwfLength();
    // The short text the tab shows instead of the player; empty for Ok.
    static QString checkMessage(SwfCheck check, const QString& fileName);
    // The most a tab fetches of one web SWF; a longer answer is cut off
    // there, so that no server fills the disk.
    static qint64 webSwfLimit();
    static void setWebSwfLimit(qint64 bytes);

    // A new key for a page's detector (see placedLoaderUrl()).
    QString addPlacementKey();
    // A new key for the tab's local pages: the scheme hands a SWF of the
    // local page's folder over only under it. The frames of a local page
    // all look alike to the relay: a frame that a web page made (data:,
    // about:blank, srcdoc, blob:, sandboxed) has the same opaque origin,
    // "null", as the local page, and can post whatever it likes. What
    // tells them apart is the frame's own document, and the detector alone
    // sees it before any script of the page runs; it hands the key to the
    // fetch bridge of a file: document that is not sandboxed, and to no
    // other (CFlashDetector).
    QString addLocalPageKey();

    // Makes the local file playable in this handler's profile and returns
    // the address of its player page.
    QUrl addLocalSwf(const QString& path);
    // Makes a web SWF that the tab is fetching to `path` playable in this
    // handler's profile and returns the address of its player page, which
    // goes by `address`. The page is answered once finishWebSwf() tells how
    // the fetch ended.
    QUrl addWebSwf(const QUrl& address, const QString& path);
    // The fetch for the player page `page` ended; `failure` is what the page
    // shows when the file never arrived whole (Ok: the file is checked as a
    // local one is).
    void finishWebSwf(const QUrl& page, SwfCheck failure);
    // The tab no longer keeps the copy of the player page `page`: when the
    // page is asked for again (Back, Forward, a reload), webSwfWanted() asks
    // the tab to fetch the SWF anew, and the page waits for that fetch.
    void dropWebSwf(const QUrl& page);
    // The new fetch for the dropped player page `page` goes to `path`.
    void refetchWebSwf(const QUrl& page, const QString& path);
    // What the player page `url` plays: the local file's address or the web
    // SWF's; an empty URL for any other address.
    QUrl addressOf(const QUrl& url) const;
    // The address of the tab's top page. Only when it is a local page does
    // the scheme hand over SWF files of its folder and below.
    void setPage(const QUrl& pageUrl);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

signals:
    // Every request the scheme received, and whether it was answered.
    void requestHandled(const QUrl& url, bool served);
    // The detector that holds `key` put the player's loader into its page:
    // Flash is about to play there.
    void playerLoading(const QString& key);
    // A dropped player page was asked for: its SWF is to be fetched again,
    // then told to refetchWebSwf() and finishWebSwf().
    void webSwfWanted(const QUrl& page);

private:
    struct WebSwf
    {
        QUrl address;
        bool fetching = true;
        // The tab removed the copy; the next request fetches it again.
        bool dropped = false;
        SwfCheck failure = SwfCheck::Ok;
        // Requests for the player page that wait for the fetch.
        QList<QPointer<QWebEngineUrlRequestJob>> waiting;
    };

    // The token of a known local file when the job asks for its player page.
    QString playToken(const QWebEngineUrlRequestJob* job) const;
    // Checks the file on a worker thread and answers with its player page,
    // or the message of what is wrong with it.
    void answerPlayerPage(QWebEngineUrlRequestJob* job, const QString& token);
    QByteArray playerPage(const QString& token, SwfCheck check) const;
    bool serve(QWebEngineUrlRequestJob* job);
    // The file to serve for a SWF of the tab's local page at `path`; empty
    // when the page is no local page, the file lies outside its folder or
    // is no SWF.
    QString pageSwf(const QString& path) const;

    // Token -> local file (for a web SWF, where the tab keeps it).
    QHash<QString, QString> m_files;
    // Token -> web SWF, for the tokens of web SWFs.
    QHash<QString, WebSwf> m_webSwfs;
    QUrl m_page;
    QSet<QString> m_placementKeys;
    QSet<QString> m_localPageKeys;
};
