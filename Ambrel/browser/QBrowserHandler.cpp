#include "QBrowserHandler.h"

#include "FlashDetector.h"
#include "PopupWatch.h"
#include "QPlayerSchemeHandler.h"
#include "QWebSwfFetch.h"
#include "WindowFunctions.h"

#include "logger.h"

#include <QAction>
#include <QChildEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QWebEngineDownloadItem>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace {

// The web's own schemes, local files (the product's SWF files), the stand-in
// Flash player's pages, and what the engine shows by itself: its error page,
// about:blank, data and blob content, resources, its internal pages.
const char* const kBrowserSchemes[] = {
    "http", "https", "file",   "ambrel",       "data",        "about",
    "blob", "qrc",   "chrome", "chrome-error", "view-source", "filesystem",
};

// Reaches the page from an unseen page that catches the first address a popup
// is sent to; no popup window ever opens. The catcher goes as soon as it has
// the address.
class QPopupCatcher : public QWebEnginePage
{
public:
    using Caught = std::function<void(const QUrl&)>;

    QPopupCatcher(QWebEngineProfile* profile, QObject* parent, Caught caught)
        : QWebEnginePage(profile, parent), m_caught(std::move(caught))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && m_caught) {
            const Caught caught = std::exchange(m_caught, Caught());
            caught(url);
            deleteLater();
        }
        return false;
    }

private:
    Caught m_caught;
};

QString defaultSaveDialog(QWidget* parent, const QString& proposedPath)
{
    return QFileDialog::getSaveFileName(parent, QString(), proposedPath);
}

} // namespace

QBrowserHandler::QBrowserHandler(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent),
      m_externalOpener([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_saveDialog(defaultSaveDialog), m_swfFetch(std::make_unique<QWebSwfFetch>(this))
{
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        // The page's new address stands once the navigation has committed,
        // and redirects come before that; what the user clicks afterwards is
        // the user's own, even while the page's images are still loading.
        m_mainNavigationPending = false;
        // A local page's player reads the SWF files of that page's folder.
        if (QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(this->profile())) {
            player->setPage(url);
        }
        m_swfFetch->topFrameChanged();
        // The player page of a SWF goes by the SWF's own address.
        const QUrl file = swfAddressOf(url);
        postEvent(HEvent::AddressChange, (file.isEmpty() ? url : file).toString());
    });
    connect(this, &QWebEnginePage::titleChanged, this,
            [this](const QString& title) { postEvent(HEvent::TitleChange, title); });
    connect(this, &QWebEnginePage::iconUrlChanged, this, [this](const QUrl& url) {
        // The engine names one icon, or none once a page without one loads.
        QStringList urls;
        if (!url.isEmpty()) {
            urls.append(url.toString());
        }
        postEvent(HEvent::FaviconUrlChange, urls);
    });
    connect(this, &QWebEnginePage::loadStarted, this, [this] { postEvent(HEvent::LoadStart, QVariant()); });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_mainNavigationPending = false;
        if (!ok) {
            m_swfFetch->loadFailed();
        }
        postEvent(HEvent::LoadEnd, QVariant());
    });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            &QBrowserHandler::onFeaturePermissionRequested);
    connect(profile, &QWebEngineProfile::downloadRequested, this, &QBrowserHandler::onDownloadRequested);
    // A page's timer must not open tabs: as in Chromium's popup blocker, a
    // popup needs the user's gesture, and one gesture opens one popup.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    CWindowFunctions::install(scripts());
    CPopupWatch::install(scripts());
    QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(profile);
    if (QPlayerSchemeHandler::isPlayerOn() && player) {
        // Flash played without a click, sound and all; while audio may not
        // start the player hides its stage for a fixed while before the first
        // frame. Only a player that the detector placed counts: any page may
        // ask for the loader itself, and other pages keep needing a gesture
        // (see acceptNavigationRequest). The key lasts as long as the tab: a
        // page can read it only once a player was placed in it, and any page
        // can have one placed by adding a SWF element.
        const QString key = player->addPlacementKey();
        CFlashDetector::install(scripts(), QPlayerSchemeHandler::placedLoaderUrl(key),
                                player->addLocalPageKey());
        connect(player, &QPlayerSchemeHandler::playerLoading, this, [this, key](const QString& placedBy) {
            if (placedBy == key) {
                setFlashPlayback(true);
            }
        });
    }
    connect(this, &QWebEnginePage::fullScreenRequested, this, &QBrowserHandler::onFullScreenRequested);
}

QBrowserHandler::~QBrowserHandler()
{
    delete m_fullScreenView;
}

void QBrowserHandler::setEventCallback(EventCallback callback)
{
    m_eventCallback = std::move(callback);
}

void QBrowserHandler::attachBrowser(QWebEngineView* view)
{
    m_browser = view;
    view->setPage(this);
    // Keys go to the widget that the engine puts into the view for the
    // rendered content; the engine replaces that widget when the page moves
    // to another render process, so every new child is watched as it comes.
    watchKeys(view);
    for (QObject* child : view->children()) {
        watchKeys(child);
    }
}

QWebEngineView* QBrowserHandler::getBrowser() const
{
    return m_browser;
}

void QBrowserHandler::resizeBrowser(int width, int height)
{
    if (!m_browser) {
        return;
    }
    m_browser->setGeometry(0, 0, width, height);
    m_browser->setFocus();
}

void QBrowserHandler::setExternalOpener(ExternalOpener opener)
{
    m_externalOpener = std::move(opener);
}

void QBrowserHandler::setSaveDialog(SaveDialog dialog)
{
    m_saveDialog = std::move(dialog);
}

void QBrowserHandler::setAlertDialog(AlertDialog dialog)
{
    m_alertDialog = std::move(dialog);
}

bool QBrowserHandler::loadsInBrowser(const QString& scheme)
{
    for (const char* known : kBrowserSchemes) {
        if (scheme.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool QBrowserHandler::opensExternally(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return isMainFrame && type != NavigationTypeRedirect && !url.scheme().isEmpty() &&
           !loadsInBrowser(url.scheme());
}

bool QBrowserHandler::isCaptureFeature(Feature feature)
{
    switch (feature) {
    case MediaAudioCapture:
    case MediaVideoCapture:
    case MediaAudioVideoCapture:
    case DesktopVideoCapture:
    case DesktopAudioVideoCapture:
        return true;
    default:
        return false;
    }
}

QString QBrowserHandler::downloadDoneText(const QString& fullPath)
{
    return QStringLiteral("文件下载完成：%1").arg(fullPath);
}

QString QBrowserHandler::scriptStringLiteral(const QString& text)
{
    // A one-element JSON array is the only way QJsonDocument writes a lone
    // string; the brackets come off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString QBrowserHandler::processMessagePrefix()
{
    static const QString prefix = [] {
        QString token;
        for (int i = 0; i < 4; ++i) {
            token +=
                QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        }
        return QStringLiteral("ambrel-process-message:%1:").arg(token);
    }();
    return prefix;
}

bool QBrowserHandler::openExternal(const QUrl& url)
{
    if (url.scheme().isEmpty() || !m_externalOpener) {
        return false;
    }
    m_externalOpener(url);
    return true;
}

bool QBrowserHandler::onProcessMessageReceived(const QString& name)
{
    if (name.startsWith(CPopupWatch::messageName())) {
        const std::wstring address =
            CPopupWatch::loggedAddress(name.mid(CPopupWatch::messageName().size())).toStdWString();
        QLOG_WARNING(L"popup blocked: opened without a user gesture (%s)", address.c_str());
    }
    return true;
}

QUrl QBrowserHandler::swfAddressOf(const QUrl& url) const
{
    const QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(profile());
    return player ? player->addressOf(url) : QUrl();
}

bool QBrowserHandler::isFullScreen() const
{
    return bool(m_fullScreenView);
}

bool QBrowserHandler::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Without the plug-in the engine would offer a local SWF for download;
    // the player page plays it instead, and only this tab can read it.
    if (isMainFrame && QPlayerSchemeHandler::isPlayerOn() && QPlayerSchemeHandler::isLocalSwf(url)) {
        if (QPlayerSchemeHandler* player = QPlayerSchemeHandler::of(profile())) {
            // The play page writes "file:///" before a path that has its own
            // leading slash; the file is the same without the doubled one.
            const QUrl playerPage = player->addLocalSwf(QDir::cleanPath(url.toLocalFile()));
            QMetaObject::invokeMethod(
                this, [this, playerPage] { load(playerPage); }, Qt::QueuedConnection);
            return false;
        }
    }
    // The engine would offer a web SWF for saving too.
    if (isMainFrame && QPlayerSchemeHandler::isPlayerOn() && QWebSwfFetch::isWebSwf(url) &&
        m_swfFetch->play(url)) {
        return false;
    }
    if (loadsInBrowser(url.scheme())) {
        m_swfFetch->navigationRequested(url, isMainFrame);
        if (isMainFrame) {
            m_mainNavigationPending = true;
            // Said before the request starts, so that the new document finds
            // it: a player page plays sound at once, any other page needs a
            // gesture until it loads the player.
            setFlashPlayback(!swfAddressOf(url).isEmpty());
        }
        return true;
    }
    // The engine reports a server's redirect to another scheme with the type
    // of the navigation that was redirected; what gives it away is that this
    // navigation has not committed yet.
    if (!m_mainNavigationPending && opensExternally(url, type, isMainFrame)) {
        openExternal(url);
    }
    return false;
}

QWebEnginePage* QBrowserHandler::createWindow(WebWindowType)
{
    return new QPopupCatcher(profile(), this,
                             [this](const QUrl& url) { postEvent(HEvent::Popup, url.toString()); });
}

void QBrowserHandler::javaScriptAlert(const QUrl& securityOrigin, const QString& message)
{
    if (m_alertDialog) {
        m_alertDialog(message);
        return;
    }
    QWebEnginePage::javaScriptAlert(securityOrigin, message);
}

void QBrowserHandler::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                               int lineNumber, const QString& sourceId)
{
    const QString prefix = processMessagePrefix();
    if (message.startsWith(prefix) && onProcessMessageReceived(message.mid(prefix.size()))) {
        return;
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}

bool QBrowserHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded && watched == m_browser) {
        watchKeys(static_cast<QChildEvent*>(event)->child());
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
        // Holding the key down repeats the press; that is still one press.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            triggerAction(Reload);
        }
        return true;
    }
    return QWebEnginePage::eventFilter(watched, event);
}

void QBrowserHandler::watchKeys(QObject* object)
{
    if (object->isWidgetType()) {
        // Installing twice would filter twice; removing first keeps one.
        object->removeEventFilter(this);
        object->installEventFilter(this);
    }
}

void QBrowserHandler::postEvent(int type, const QVariant& value, const QVariant& value2)
{
    auto event = std::make_shared<HEvent>();
    event->type = type;
    event->value = value;
    event->value2 = value2;
    if (m_eventCallback) {
        m_eventCallback(event);
    }
}

void QBrowserHandler::setFlashPlayback(bool on)
{
    if (on == m_flashPlayback) {
        return;
    }
    m_flashPlayback = on;
    // Until Flash first plays, the page keeps the engine's own rule (sound
    // after the user's first gesture in the document). Qt's setting cannot
    // restore that rule once changed: "true" is the nearest, under which
    // media elements need a gesture again, while audio contexts of the main
    // frame no longer do.
    settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !on);
}

void QBrowserHandler::onDownloadRequested(QWebEngineDownloadItem* item)
{
    if (QPlayerSchemeHandler::isPlayerOn() && m_swfFetch->take(item)) {
        return;
    }
    // The profile is this page's own, but popup catchers share it.
    if (item->page() != this || item->state() != QWebEngineDownloadItem::DownloadRequested) {
        return;
    }
    const QString proposed = item->downloadDirectory() + QLatin1Char('/') + item->suggestedFileName();
    // The engine cancels an item that is not accepted before this slot
    // returns, so the question is asked here, in a nested event loop.
    const QString chosen = m_saveDialog ? m_saveDialog(m_browser, proposed) : QString();
    if (chosen.isEmpty()) {
        item->cancel();
        return;
    }
    const QFileInfo target(chosen);
    item->setDownloadDirectory(target.absolutePath());
    item->setDownloadFileName(target.fileName());
    connect(item, &QWebEngineDownloadItem::finished, this, [this, item] { onDownloadFinished(item); });
    item->accept();
}

void QBrowserHandler::onDownloadFinished(QWebEngineDownloadItem* item)
{
    if (item->state() != QWebEngineDownloadItem::DownloadCompleted) {
        return;
    }
    const QString path = QDir(item->downloadDirectory()).filePath(item->downloadFileName());
    // Page script cannot see or change a script of the browser's own world;
    // the path travels as a string literal, never as code.
    runJavaScript(QStringLiteral("alert(%1);").arg(scriptStringLiteral(downloadDoneText(path))),
                  QWebEngineScript::ApplicationWorld);
}

void QBrowserHandler::onFeaturePermissionRequested(const QUrl& securityOrigin, Feature feature)
{
    if (!isCaptureFeature(feature)) {
        return;
    }
    setFeaturePermission(securityOrigin, feature, PermissionDeniedByUser);
}

void QBrowserHandler::onFullScreenRequested(QWebEngineFullScreenRequest request)
{
    if (request.toggleOn() == isFullScreen() || !m_browser) {
        request.reject();
        return;
    }
    request.accept();
    if (!request.toggleOn()) {
        m_browser->setPage(this);
        m_browser->setFocus();
        m_fullScreenView->hide();
        m_fullScreenView->deleteLater();
        m_fullScreenView = nullptr;
        return;
    }
    // The content moves into a window of its own that covers the screen; the
    // tab's view takes it back when the page leaves full screen.
    m_fullScreenView = new QWebEngineView;
    auto* leave = new QAction(m_fullScreenView);
    leave->setShortcut(Qt::Key_Escape);
    connect(leave, &QAction::triggered, this, [this] { triggerAction(ExitFullScreen); });
    m_fullScreenView->addAction(leave);
    m_fullScreenView->setPage(this);
    m_fullScreenView->showFullScreen();
    m_fullScreenView->setFocus();
}
