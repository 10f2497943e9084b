#pragma once

#include "HEvent.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>

#include <functional>
#include <memory>

class QWebEngineDownloadItem;
class QWebEngineFullScreenRequest;
class QWebEngineProfile;
class QWebEngineView;
class QWebSwfFetch;
class QWidget;

// The web content of one tab page and everything the browser decides about
// it: which navigations run inside the browser and which go to the desktop,
// what becomes of popups (only a user's gesture opens one), where downloads
// go, F5, script dialogs, media capture, and the messages that the render
// helper's page functions send.
// What happens in the content reaches the page as HEvent records through the
// event callback.
class QBrowserHandler : public QWebEnginePage
{
    Q_OBJECT

public:
    using EventCallback = std::function<void(const std::shared_ptr<HEvent>&)>;
    // Hands a URL to the program the desktop registers for its scheme.
    using ExternalOpener = std::function<void(const QUrl& url)>;
    // Asks the user where to save a download, starting at `proposedPath`;
    // an empty answer cancels the download.
    using SaveDialog = std::function<QString(QWidget* parent, const QString& proposedPath)>;
    // Shows the text of a script's alert() and returns once it was seen.
    using AlertDialog = std::function<void(const QString& text)>;

    // `profile` is the page's request context (QRequestContextHandler); it
    // must outlive the handler.
    explicit QBrowserHandler(QWebEngineProfile* profile, QObject* parent = nullptr);
    ~QBrowserHandler() override;

    // Replaces the page's event receiver; an empty callback detaches the page.
    void setEventCallback(EventCallback callback);

    // Shows this content in `view` and watches the view's keyboard input.
    void attachBrowser(QWebEngineView* view);
    // The view that shows this content; null until one is attached.
    QWebEngineView* getBrowser() const;
    // Puts the view at (0, 0) with this size and gives it the keyboard focus;
    // does nothing without a view.
    void resizeBrowser(int width, int height);

    // The seams to the desktop. The defaults: QDesktopServices, QFileDialog,
    // the engine's own alert box.
    void setExternalOpener(ExternalOpener opener);
    void setSaveDialog(SaveDialog dialog);
    void setAlertDialog(AlertDialog dialog);

    // Schemes that load inside the browser: the web's, local files and the
    // engine's own. Compared without regard to case.
    static bool loadsInBrowser(const QString& scheme);
    // Whether a navigation to a scheme outside loadsInBrowser() goes to the
    // desktop's handler. The engine asks at all only for navigations that the
    // user started; of those, only the main frame's own, never a redirect.
    static bool opensExternally(const QUrl& url, NavigationType type, bool isMainFrame);
    // Camera, microphone and screen capture: no page gets them, neither a
    // web site nor a local file, and the stand-in player needs none.
    static bool isCaptureFeature(Feature feature);

    // Hands the URL to the program the desktop registers for its scheme,
    // through the external opener. False, and nothing handed on, when the URL
    // names no scheme or no opener is set.
    bool openExternal(const QUrl& url);

    // "文件下载完成：<path>"
    static QString downloadDoneText(const QString& fullPath);
    // The text as a script string literal (JSON rules, which script shares).
    static QString scriptStringLiteral(const QString& text);

    // Page script reaches the browser process through console messages that
    // begin with this text: a fixed tag and a token made anew for every run,
    // which only the browser's own injected script knows. What follows the
    // prefix is the message's name.
    static QString processMessagePrefix();
    // A message from the render helper's page functions ("win_close",
    // "win_minimized", "win_maximized") or from the popup watch (a popup the
    // engine blocked for want of a user gesture, which is logged). Every such
    // message is consumed here; the browser acts on none of them.
    bool onProcessMessageReceived(const QString& name);

    // The SWF, local or of the web, whose player page `url` is in this
    // page's profile; an empty URL for any other address.
    QUrl swfAddressOf(const QUrl& url) const;
    // The page's content is shown full screen, in a window of its own, until
    // the page leaves full screen or the user presses Esc.
    bool isFullScreen() const;

protected:
    // A local SWF, and a main-frame navigation to an http(s) address of a
    // SWF, open in the stand-in player's page while the player is on; so
    // does a main-frame navigation answered with a SWF, never a frame's
    // (see QWebSwfFetch).
    // Media may play without a user gesture in the player's pages, and in a
    // page from when the browser's detector placed the player in it until
    // the next main-frame navigation (see setFlashPlayback).
    // Schemes of loadsInBrowser() load; any other is cancelled, and handed to
    // the desktop when opensExternally() says so. A URL that arrives while a
    // main-frame navigation of the page has not committed yet is taken for
    // that navigation's redirect and opens nothing.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void postEvent(int type, const QVariant& value, const QVariant& value2 = QVariant());
    // Whether media may play without a user gesture: while Flash plays.
    void setFlashPlayback(bool on);
    void onDownloadRequested(QWebEngineDownloadItem* item);
    void onDownloadFinished(QWebEngineDownloadItem* item);
    void onFeaturePermissionRequested(const QUrl& securityOrigin, Feature feature);
    void onFullScreenRequested(QWebEngineFullScreenRequest request);
    void watchKeys(QObject* object);

    QPointer<QWebEngineView> m_browser;
    QPointer<QWebEngineView> m_fullScreenView;
    EventCallback m_eventCallback;
    ExternalOpener m_externalOpener;
    SaveDialog m_saveDialog;
    AlertDialog m_alertDialog;
    std::unique_ptr<QWebSwfFetch> m_swfFetch;
    // A main-frame navigation was let through and has neither committed
    // (the page's address changed) nor ended yet.
    bool m_mainNavigationPending = false;
    bool m_flashPlayback = false;
};
