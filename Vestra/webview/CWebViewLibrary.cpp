#include "CWebViewLibrary.h"

#include "CWebViewBackend.h"
#include "CWebViewModule.h"
#include "QWebViewPeer.h"

#include "ProgramInfo.h"
#include "QGlobalSettings.h"
#include "logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPointer>
#include <QRegularExpression>
#include <QSize>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>

struct CWkeString
{
    std::wstring text;
};

struct CWkeExecState
{
    std::wstring temp;
};

struct CWkeView
{
    quint64 serial = 0;
    // Owned; deleted later, since a view may be destroyed from inside one of
    // its own callbacks while the engine still works on its page.
    QWebViewPeer* peer = nullptr;
    QPointer<QWidget> widget;
    bool shown = true;
    // The size last asked for; none yet: the host's size.
    QSize size;
    CWkeExecState exec;

    wkeURLChangedCallback onUrlChanged = nullptr;
    void* urlChangedParam = nullptr;
    wkeTitleChangedCallback onTitleChanged = nullptr;
    void* titleChangedParam = nullptr;
    wkeDocumentReadyCallback onDocumentReady = nullptr;
    void* documentReadyParam = nullptr;
    wkeLoadingFinishCallback onLoadingFinish = nullptr;
    void* loadingFinishParam = nullptr;
};

// Exported by QtGui but declared only in its private headers; the web engine
// installs the share context it makes itself through the same function.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

constexpr int kDefaultScriptTimeoutMs = 3000;
constexpr int kPostedEventTickMs = 2;

struct HeldCallback
{
    quint64 serial;
    std::function<void(CWkeView*)> call;
};

struct LibraryState
{
    // Where the engine module is looked for; empty: libVestra.so's folder.
    QString engineModuleFolder;
    // The dialogs' own texts are Chinese until a host installs a translation.
    QString pageLanguage = QStringLiteral("zh-CN");
    // The engine module's factory, once the module was loaded and accepted.
    webviewmodule::Factory engineFactory = nullptr;
    std::unique_ptr<CWebViewBackend> backend;
    bool initialized = false;
    bool finalizeRequested = false;
    bool exitRoutineAdded = false;
    QString lastError;
    int scriptTimeout = kDefaultScriptTimeoutMs;

    quint64 nextSerial = 1;
    std::map<quint64, std::unique_ptr<CWkeView>> views;

    bool waiting = false;
    quint64 waitingSerial = 0;
    QPointer<QEventLoop> waitLoop;
    std::deque<HeldCallback> held;
    bool flushPosted = false;
};

LibraryState& state()
{
    static LibraryState value;
    return value;
}

CWkeView* findView(quint64 serial)
{
    auto& views = state().views;
    const auto it = views.find(serial);
    return it == views.end() ? nullptr : it->second.get();
}

// The view behind a handle, or null for a handle that names no live view.
// The handle itself is never read: it may be one that was destroyed.
CWkeView* liveView(wkeWebView webView)
{
    if (!webView) {
        return nullptr;
    }
    for (const auto& entry : state().views) {
        if (entry.second.get() == webView) {
            return webView;
        }
    }
    return nullptr;
}

void flushHeld();

void scheduleFlush()
{
    LibraryState& s = state();
    if (s.flushPosted || s.held.empty() || !QCoreApplication::instance()) {
        return;
    }
    s.flushPosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { flushHeld(); }, Qt::QueuedConnection);
}

void flushHeld()
{
    LibraryState& s = state();
    s.flushPosted = false;
    // A callback may start a synchronous script run; what is still held then
    // waits for the end of that run, which schedules the next flush.
    while (!s.waiting && !s.held.empty()) {
        HeldCallback next = std::move(s.held.front());
        s.held.pop_front();
        if (CWkeView* view = findView(next.serial)) {
            next.call(view);
        }
    }
}

// Runs a view's callback from an event of its own. The engine raises its
// signals from inside its own work, where a synchronous script run made by
// a callback could never get its answer; and callers are never called back
// from inside an entry point.
void deliver(quint64 serial, std::function<void(CWkeView*)> call)
{
    state().held.push_back({serial, std::move(call)});
    scheduleFlush();
}

jsValue toValue(const QWebViewPeer::ScriptResult& result)
{
    jsValue value;
    if (result) {
        value.isNull = false;
        value.text = result->toStdWString();
    }
    return value;
}

void releaseBackend()
{
    LibraryState& s = state();
    if (s.initialized) {
        s.backend->release();
        s.initialized = false;
    }
    s.finalizeRequested = false;
}

void releaseIfIdle()
{
    const LibraryState& s = state();
    if (s.finalizeRequested && s.views.empty()) {
        releaseBackend();
    }
}

// Runs before the engine's own tear-down at the end of the application (it
// is registered after the engine started): views that their owners never
// destroyed go first, then the engine's per-process state.
void releaseAtExit()
{
    LibraryState& s = state();
    s.held.clear();
    for (auto& entry : s.views) {
        delete entry.second->peer;
        entry.second->peer = nullptr;
    }
    s.views.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    releaseBackend();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QOpenGLContext* g_shareContext = nullptr;

void deleteShareContext()
{
    if (QOpenGLContext::globalShareContext() == g_shareContext) {
        qt_gl_set_global_share_context(nullptr);
    }
    delete g_shareContext;
    g_shareContext = nullptr;
}

// The engine renders through OpenGL contexts shared with Qt's global share
// context. Qt makes that context together with the application object when
// Qt::AA_ShareOpenGLContexts is set first; under a software renderer that
// alone costs the hosts about 40 ms of every start, though most starts never
// show a page. So it is made here, just before the engine module is loaded,
// the way the engine itself makes it when started after the application:
// no window holds an OpenGL context before the first page, so none misses
// the sharing. A host that set the attribute already has the context.
void ensureGlobalShareContext()
{
    if (QOpenGLContext::globalShareContext()) {
        return;
    }
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        // The engine then renders without the GPU; CEngineWebViewBackend says so.
        QLOG_WARNING(L"web view: no OpenGL context to share with the web engine could be made");
        return;
    }
    g_shareContext = context.release();
    qt_gl_set_global_share_context(g_shareContext);
    qAddPostRoutine(deleteShareContext);
}

void logFromEngineModule(webviewmodule::LogLevel level, const wchar_t* message)
{
    if (level == webviewmodule::LogLevel::Error) {
        QLOG_ERROR(L"%s", message);
    } else {
        QLOG_WARNING(L"%s", message);
    }
}

// The setting that the account client's requests trust (QUser::serviceCaFile).
QString trustedCaFileForEngine()
{
    return QGlobalSettings::getString(QStringLiteral("service"), QStringLiteral("ca_file"), QString())
        .trimmed();
}

QString pageLanguageForEngine()
{
    return state().pageLanguage;
}

const webviewmodule::Host kEngineHost{&logFromEngineModule, &trustedCaFileForEngine, &pageLanguageForEngine};

QString engineFolder()
{
    const QString& folder = state().engineModuleFolder;
    return folder.isEmpty() ? plat::moduleDir() : folder;
}

// The engine module's factory, loaded the first time from one absolute
// folder only: never through the library search path or the working folder,
// where anybody might have put a library of that name. Null, with the reason
// in `error`, when there is no such library or it is not a module of ours.
webviewmodule::Factory loadEngineFactory(QString* error)
{
    const QString folder = engineFolder();
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        *error = QStringLiteral("the folder of the web engine module is unknown");
        return nullptr;
    }
    const QString path = QDir(folder).filePath(plat::libraryName(QLatin1String(webviewmodule::kBaseName)));
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("the web engine module %1 is missing").arg(path);
        return nullptr;
    }
    // The engine's widget library looks for the context as it is loaded.
    ensureGlobalShareContext();
    QLibrary module(path);
    // Nothing loaded here is unloaded again: Qt WebEngine cannot leave a
    // process that started it, and a library that turns out not to be the
    // module may have started things of its own all the same.
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load()) {
        *error =
            QStringLiteral("the web engine module %1 cannot be loaded: %2").arg(path, module.errorString());
        return nullptr;
    }
    const auto factory =
        reinterpret_cast<webviewmodule::Factory>(module.resolve(webviewmodule::kFactoryName));
    if (!factory) {
        *error = QStringLiteral("the web engine module %1 lacks the function %2")
                     .arg(path, QLatin1String(webviewmodule::kFactoryName));
    }
    return factory;
}

std::unique_ptr<CWebViewBackend> createEngineBackend(QString* error)
{
    LibraryState& s = state();
    const webviewmodule::Factory factory = s.engineFactory ? s.engineFactory : loadEngineFactory(error);
    if (!factory) {
        return nullptr;
    }
    std::unique_ptr<CWebViewBackend> backend(factory(webviewmodule::kInterfaceVersion, &kEngineHost));
    if (!backend) {
        *error = QStringLiteral("the web engine module in %1 was built for another version of libVestra.so")
                     .arg(engineFolder());
        return nullptr;
    }
    if (!s.engineFactory) {
        QLOG_INFO(L"web view: loaded the web engine module from %s", engineFolder().toStdWString().c_str());
        s.engineFactory = factory;
    }
    return backend;
}

bool ensureInitialized()
{
    LibraryState& s = state();
    s.finalizeRequested = false;
    if (s.initialized) {
        return true;
    }
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        s.lastError = QStringLiteral("web views need the GUI thread of a running application");
        QLOG_ERROR(L"web view: %s", s.lastError.toStdWString().c_str());
        return false;
    }
    QString error;
    if (!s.backend) {
        s.backend = createEngineBackend(&error);
    }
    if (!s.backend || !s.backend->initialize(&error)) {
        s.lastError = error;
        QLOG_ERROR(L"web view: %s", error.toStdWString().c_str());
        return false;
    }
    s.initialized = true;
    if (!s.exitRoutineAdded) {
        s.exitRoutineAdded = true;
        qAddPostRoutine(releaseAtExit);
    }
    return true;
}

void connectPeer(CWkeView* view)
{
    const quint64 serial = view->serial;
    QWebViewPeer* peer = view->peer;
    QObject::connect(peer, &QWebViewPeer::urlChanged, peer, [serial](const QString& url) {
        deliver(serial, [url](CWkeView* v) {
            if (v->onUrlChanged) {
                const CWkeString text{url.toStdWString()};
                v->onUrlChanged(v, v->urlChangedParam, &text);
            }
        });
    });
    QObject::connect(peer, &QWebViewPeer::titleChanged, peer, [serial](const QString& title) {
        deliver(serial, [title](CWkeView* v) {
            if (v->onTitleChanged) {
                const CWkeString text{title.toStdWString()};
                v->onTitleChanged(v, v->titleChangedParam, &text);
            }
        });
    });
    QObject::connect(peer, &QWebViewPeer::documentReady, peer, [serial] {
        deliver(serial, [](CWkeView* v) {
            if (v->onDocumentReady) {
                v->onDocumentReady(v, v->documentReadyParam);
            }
        });
    });
    QObject::connect(peer, &QWebViewPeer::loadFinished, peer, [serial](const QString& url, bool ok) {
        deliver(serial, [url, ok](CWkeView* v) {
            if (v->onLoadingFinish) {
                const CWkeString text{url.toStdWString()};
                const CWkeString reason;
                v->onLoadingFinish(v, v->loadingFinishParam, &text,
                                   ok ? WKE_LOADING_SUCCEEDED : WKE_LOADING_FAILED, &reason);
            }
        });
    });
}

CWkeView* createView()
{
    if (!ensureInitialized()) {
        return nullptr;
    }
    LibraryState& s = state();
    std::unique_ptr<QWebViewPeer> peer = s.backend->createPeer();
    if (!peer) {
        s.lastError = QStringLiteral("the web engine made no page");
        QLOG_ERROR(L"web view: %s", s.lastError.toStdWString().c_str());
        return nullptr;
    }
    auto view = std::make_unique<CWkeView>();
    view->serial = s.nextSerial++;
    view->peer = peer.release();
    connectPeer(view.get());
    CWkeView* result = view.get();
    s.views.emplace(result->serial, std::move(view));
    s.lastError.clear();
    return result;
}

void attach(CWkeView* view, QWidget* host)
{
    QWidget* widget = view->peer->attachTo(host);
    view->widget = widget;
    if (widget) {
        widget->setVisible(view->shown);
    }
}

QSize sizeOf(int width, int height)
{
    return QSize(std::max(width, 0), std::max(height, 0));
}

} // namespace

bool wkeInitializeEx()
{
    return ensureInitialized();
}

void wkeFinalize()
{
    state().finalizeRequested = true;
    releaseIfIdle();
}

wkeWebView wkeCreateWebView()
{
    return createView();
}

wkeWebView wkeCreateWebWindow(wkeWindowType type, QWidget* parent, int x, int y, int width, int height)
{
    LibraryState& s = state();
    if (!parent) {
        s.lastError = QStringLiteral("a web window needs a parent widget");
        QLOG_ERROR(L"web view: %s", s.lastError.toStdWString().c_str());
        return nullptr;
    }
    if (type != WKE_WINDOW_TYPE_TRANSPARENT && type != WKE_WINDOW_TYPE_CONTROL) {
        s.lastError = QStringLiteral("unknown web window type %1").arg(int(type));
        QLOG_ERROR(L"web view: %s", s.lastError.toStdWString().c_str());
        return nullptr;
    }
    CWkeView* view = createView();
    if (!view) {
        return nullptr;
    }
    view->shown = false;
    if (type == WKE_WINDOW_TYPE_TRANSPARENT) {
        view->peer->setTransparent(true);
    }
    attach(view, parent);
    if (type == WKE_WINDOW_TYPE_TRANSPARENT) {
        wkeMoveWindow(view, x, y, width, height);
    } else {
        view->size = sizeOf(width, height);
        if (view->widget) {
            view->widget->setGeometry(QRect(QPoint(x, y), view->size));
        }
    }
    return view;
}

void wkeDestroyWebView(wkeWebView webView)
{
    CWkeView* view = liveView(webView);
    if (!view) {
        return;
    }
    LibraryState& s = state();
    std::unique_ptr<CWkeView> owned = std::move(s.views[view->serial]);
    s.views.erase(view->serial);
    s.held.erase(
        std::remove_if(s.held.begin(), s.held.end(),
                       [serial = view->serial](const HeldCallback& held) { return held.serial == serial; }),
        s.held.end());
    if (s.waiting && s.waitingSerial == view->serial && s.waitLoop) {
        s.waitLoop->quit();
    }
    if (owned->widget) {
        owned->widget->hide();
    }
    owned->peer->deleteLater();
    releaseIfIdle();
}

void wkeSetHandle(wkeWebView webView, QWidget* window)
{
    CWkeView* view = liveView(webView);
    if (!view || !window) {
        return;
    }
    attach(view, window);
    if (view->widget) {
        view->widget->setGeometry(QRect(QPoint(0, 0), view->size.isValid() ? view->size : window->size()));
    }
}

void wkeShowWindow(wkeWebView webView, bool show)
{
    CWkeView* view = liveView(webView);
    if (!view) {
        return;
    }
    view->shown = show;
    if (view->widget) {
        view->widget->setVisible(show);
    }
}

void wkeMoveWindow(wkeWebView webView, int x, int y, int width, int height)
{
    CWkeView* view = liveView(webView);
    if (!view) {
        return;
    }
    view->size = sizeOf(width, height);
    if (QWidget* widget = view->widget) {
        QPoint position(x, y);
        if (const QWidget* host = widget->parentWidget()) {
            position = host->mapFromGlobal(position);
        }
        widget->setGeometry(QRect(position, view->size));
    }
}

void wkeResize(wkeWebView webView, int width, int height)
{
    CWkeView* view = liveView(webView);
    if (!view) {
        return;
    }
    view->size = sizeOf(width, height);
    if (view->widget) {
        view->widget->resize(view->size);
    }
}

void wkeSetTransparent(wkeWebView webView, bool transparent)
{
    CWkeView* view = liveView(webView);
    if (!view) {
        return;
    }
    view->peer->setTransparent(transparent);
}

void wkeLoadURLW(wkeWebView webView, const wchar_t* url)
{
    CWkeView* view = liveView(webView);
    if (!view || !url) {
        return;
    }
    const QString text = QString::fromWCharArray(url);
    const QUrl target(text);
    const QString scheme = target.scheme();
    if (!target.isValid() || target.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Only the scheme: the rest of an address may carry a ticket.
        QLOG_WARNING(L"web view: refused to load an address with the scheme \"%s\"",
                     scheme.toStdWString().c_str());
        deliver(view->serial, [text](CWkeView* v) {
            if (v->onLoadingFinish) {
                const CWkeString address{text.toStdWString()};
                const CWkeString reason{L"only http and https addresses are loaded"};
                v->onLoadingFinish(v, v->loadingFinishParam, &address, WKE_LOADING_FAILED, &reason);
            }
        });
        return;
    }
    view->peer->load(target);
}

void wkeOnURLChanged(wkeWebView webView, wkeURLChangedCallback callback, void* param)
{
    if (CWkeView* view = liveView(webView)) {
        view->onUrlChanged = callback;
        view->urlChangedParam = param;
    }
}

void wkeOnTitleChanged(wkeWebView webView, wkeTitleChangedCallback callback, void* param)
{
    if (CWkeView* view = liveView(webView)) {
        view->onTitleChanged = callback;
        view->titleChangedParam = param;
    }
}

void wkeOnDocumentReady(wkeWebView webView, wkeDocumentReadyCallback callback, void* param)
{
    if (CWkeView* view = liveView(webView)) {
        view->onDocumentReady = callback;
        view->documentReadyParam = param;
    }
}

void wkeOnLoadingFinish(wkeWebView webView, wkeLoadingFinishCallback callback, void* param)
{
    if (CWkeView* view = liveView(webView)) {
        view->onLoadingFinish = callback;
        view->loadingFinishParam = param;
    }
}

const wchar_t* wkeGetStringW(wkeString string)
{
    return string ? string->text.c_str() : L"";
}

jsExecState wkeGlobalExec(wkeWebView webView)
{
    CWkeView* view = liveView(webView);
    return view ? &view->exec : nullptr;
}

jsValue wkeRunJSW(wkeWebView webView, const wchar_t* script)
{
    CWkeView* view = liveView(webView);
    if (!view || !script) {
        return {};
    }
    LibraryState& s = state();
    if (s.waiting) {
        // A nested wait could go on for as long as the outer one; the caller
        // gets null at once instead.
        QLOG_WARNING(L"web view: a script run was asked for while another one waits; it gives null");
        return {};
    }
    struct Outcome
    {
        bool done = false;
        QWebViewPeer::ScriptResult result;
    };
    const auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QPointer<QEventLoop> loopRef(&loop);
    const quint64 serial = view->serial;
    view->peer->runScript(QString::fromWCharArray(script),
                          [outcome, loopRef](const QWebViewPeer::ScriptResult& result) {
                              outcome->done = true;
                              outcome->result = result;
                              if (loopRef) {
                                  loopRef->quit();
                              }
                          });
    if (!outcome->done) {
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        s.waiting = true;
        s.waitingSerial = serial;
        s.waitLoop = &loop;
        bound.start(s.scriptTimeout);
        // The engine hands its work to this thread as posted events. Under
        // the GLib event dispatcher a loop that runs inside the delivery of a
        // posted event (a held callback) never sees events posted meanwhile,
        // so the answer would never come: a short tick delivers them.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [] { QCoreApplication::sendPostedEvents(); });
        tick.start(kPostedEventTickMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        s.waiting = false;
        s.waitingSerial = 0;
        s.waitLoop = nullptr;
        scheduleFlush();
    }
    if (!outcome->done) {
        if (findView(serial)) {
            QLOG_WARNING(L"web view: a script gave no answer within %d ms", s.scriptTimeout);
        }
        return {};
    }
    return toValue(outcome->result);
}

void wkeRunJSAsyncW(wkeWebView webView, const wchar_t* script, wkeRunJSCallback done)
{
    CWkeView* view = liveView(webView);
    if (!view || !script || !done) {
        return;
    }
    const quint64 serial = view->serial;
    view->peer->runScript(
        QString::fromWCharArray(script), [serial, done](const QWebViewPeer::ScriptResult& result) {
            deliver(serial, [done, value = toValue(result)](CWkeView* v) { done(v, &v->exec, value); });
        });
}

bool jsIsNull(const jsValue& value)
{
    return value.isNull;
}

const wchar_t* jsToTempStringW(jsExecState es, const jsValue& value)
{
    if (!es) {
        return L"";
    }
    es->temp = value.isNull ? std::wstring(L"null") : value.text;
    return es->temp.c_str();
}

int CWebViewLibrary::scriptTimeout()
{
    return state().scriptTimeout;
}

void CWebViewLibrary::setScriptTimeout(int milliseconds)
{
    state().scriptTimeout = std::max(milliseconds, 0);
}

bool CWebViewLibrary::setBackend(std::unique_ptr<CWebViewBackend> backend)
{
    LibraryState& s = state();
    if (!s.views.empty()) {
        return false;
    }
    releaseBackend();
    s.backend = std::move(backend);
    return true;
}

bool CWebViewLibrary::setEngineModuleFolder(const QString& folder)
{
    LibraryState& s = state();
    if (s.engineFactory || (!folder.isEmpty() && QDir::isRelativePath(folder))) {
        return false;
    }
    s.engineModuleFolder = folder;
    return true;
}

QString CWebViewLibrary::engineModuleFolder()
{
    return engineFolder();
}

bool CWebViewLibrary::setPageLanguage(const QString& language)
{
    static const QRegularExpression tag(QStringLiteral("^[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})*$"));
    if (!tag.match(language).hasMatch()) {
        return false;
    }
    QString value = language;
    value.replace(QLatin1Char('_'), QLatin1Char('-'));
    // The engine has no page texts for a bare "zh"; the dialogs' Chinese is
    // simplified Chinese.
    if (value.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0) {
        value = QStringLiteral("zh-CN");
    }
    state().pageLanguage = value;
    return true;
}

QString CWebViewLibrary::pageLanguage()
{
    return state().pageLanguage;
}

QString CWebViewLibrary::lastError()
{
    return state().lastError;
}

int CWebViewLibrary::viewCount()
{
    return int(state().views.size());
}

bool CWebViewLibrary::isWaitingForScript()
{
    return state().waiting;
}
