#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// Keeps a local (file:) page to its own folder. The engine lets local content
// read every file: address, so a page saved from anywhere could read the
// user's keys and send them out. Here a file: request that the page makes
// (XMLHttpRequest, the player's fetch bridge, images, frames, scripts) is
// let through only when the file lies in the folder of the tab's top page or
// below it, compared after links and ".." are resolved: a local game page
// still reads its SWF, pictures and scripts. What the user opens in the tab
// itself (the address field, a link) is a top-level navigation and loads.
class QLocalFileInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit QLocalFileInterceptor(QObject* parent = nullptr);

    // Whether a request for `requestUrl` made in a tab whose top page is
    // `pageUrl` may load; `mainFrame` for the tab's own navigations.
    static bool allows(const QUrl& requestUrl, const QUrl& pageUrl, bool mainFrame);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
