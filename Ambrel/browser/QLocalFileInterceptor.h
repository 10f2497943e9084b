#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

// Keeps a local (file:) page to its own folder. A page saved from anywhere
// must neither read the user's keys nor show them to its scripts, which could
// send them out. The engine's setting (QBrowserApp::configureSettings) gives
// a file: page's scripts no local file: XMLHttpRequest fails, local images
// taint a canvas, and local frames are of another origin. Here, as a wall of
// its own, a file: request that the page's scripts make themselves
// (XMLHttpRequest, fetch) is refused, and one for a part of the page (image,
// script, style sheet, media, frame) is let through only when the file lies
// in the folder of the tab's top page or below it, compared after links and
// ".." are resolved: a local game page still shows its pictures and runs its
// scripts. What the user opens in the tab itself (the address field, a link)
// is a top-level navigation and loads. The player reads the page's SWF
// through its own scheme (QPlayerSchemeHandler), not as a file: request.
//
// Being the profile's interceptor, it also sees every request that may turn
// into a download, and tells the tab (see documentRequested()).
class QLocalFileInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit QLocalFileInterceptor(QObject* parent = nullptr);

    // The profile's interceptor, when it is one of these and the profile's
    // child; null otherwise.
    static QLocalFileInterceptor* of(QWebEngineProfile* profile);

    // Whether a request of `type` for `requestUrl`, made in a tab whose top
    // page is `pageUrl`, may load.
    static bool allows(const QUrl& requestUrl, const QUrl& pageUrl,
                       QWebEngineUrlRequestInfo::ResourceType type);
    // Whether the local file lies in the folder of the local page `pageUrl`
    // or below it; false for a page that is no local file.
    static bool isInPageFolder(const QString& path, const QUrl& pageUrl);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

signals:
    // A request that may end as a download went out: a document for the top
    // frame or a frame, or a download itself, which the engine asks for as a
    // top frame's document whichever frame's link started it. Qt WebEngine
    // 5.15 names no download's frame, and a page's own interceptor never
    // sees a download's request; the profile's sees them all.
    void documentRequested(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type);
};
