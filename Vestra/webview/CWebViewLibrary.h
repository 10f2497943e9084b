#pragma once

// The web-view library of the login dialogs, served in process on Qt
// WebEngine under the names of the wke C interface that the dialogs were
// written against. libVestra.so does not link the engine: the first view
// loads the module libVestraWebEngine.so (CWebViewModule.h) from the folder
// of libVestra.so, and only from there, never from the working folder or the
// library search path. The module stays loaded from then on. Without it, or
// with a module that is not ours, no view is made and lastError() says why,
// as when the engine cannot start.
//
// What the callers can rely on:
// - A view is either windowless (wkeCreateWebView; it loads and runs scripts
//   without being shown until wkeSetHandle gives it a widget to paint into)
//   or a window (wkeCreateWebWindow). Either way it is shown by a child widget
//   of the widget it was given, so it lives and moves with the dialog.
// - Callbacks run on the GUI thread from the event loop: never inside an
//   entry point, never after wkeDestroyWebView, and never while a
//   synchronous script run waits (they are held back until it has returned).
// - wkeRunJSW runs the script as the body of a function and hands back the
//   string form of what it returns; null when it returns null or undefined,
//   throws, or does not answer within CWebViewLibrary::scriptTimeout(). The
//   engine answers asynchronously, so the call waits in a local event loop
//   that leaves user input queued. Only one such wait runs at a time: a run
//   asked for during it gets null at once. Where a timer polls a page, use
//   wkeRunJSAsyncW instead.
// - A null view is accepted everywhere and does nothing. The creating calls
//   return null when the process cannot show web pages (no QApplication, not
//   the GUI thread); CWebViewLibrary::lastError() says why.
// - wkeFinalize is a request: what the engine keeps for the views (cookies,
//   caches, all in memory only) goes once the last view is destroyed, and a
//   later view starts afresh.
//
// What the host must do: nothing. The engine needs Qt's global share
// OpenGL context; unless the host set Qt::AA_ShareOpenGLContexts before its
// QApplication (which then makes the context at once), libVestra.so makes it
// just before it loads the engine module, so hosts that never show a page
// never pay for it. The engine starts its own helper program; its sandbox cannot run as root, where only a
// test environment may turn it off (QTWEBENGINE_DISABLE_SANDBOX=1).
//
// GUI thread only.

#include "VestraExport.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class CWebViewBackend;
class QWidget;

struct CWkeView;
struct CWkeString;
struct CWkeExecState;

using wkeWebView = CWkeView*;
// Text handed to a callback; valid while the callback runs.
using wkeString = const CWkeString*;
// The main frame's script context of a view; valid while the view lives.
using jsExecState = CWkeExecState*;

// What a script run gave back: null, or the string form of the value.
struct jsValue
{
    bool isNull = true;
    std::wstring text;
};

enum wkeWindowType {
    // Stands over the host widget without painting a background of its own
    // where the page paints none. Placed in screen coordinates.
    WKE_WINDOW_TYPE_TRANSPARENT = 1,
    // An ordinary child of the host widget, placed in its coordinates.
    WKE_WINDOW_TYPE_CONTROL = 2
};

enum wkeLoadingResult { WKE_LOADING_SUCCEEDED = 0, WKE_LOADING_FAILED = 1 };

using wkeURLChangedCallback = void (*)(wkeWebView webView, void* param, wkeString url);
using wkeTitleChangedCallback = void (*)(wkeWebView webView, void* param, wkeString title);
using wkeDocumentReadyCallback = void (*)(wkeWebView webView, void* param);
// `failedReason` is empty after a successful load; the engine does not say
// why a load failed, except for an address that a view refuses to load.
using wkeLoadingFinishCallback = void (*)(wkeWebView webView, void* param, wkeString url,
                                          wkeLoadingResult result, wkeString failedReason);
using wkeRunJSCallback = std::function<void(wkeWebView webView, jsExecState es, const jsValue& value)>;

// Gets the engine ready. Also done by the creating calls, so calling it is
// optional; it cancels an earlier wkeFinalize whose views still live.
VESTRA_EXPORT bool wkeInitializeEx();
VESTRA_EXPORT void wkeFinalize();

// A windowless view.
VESTRA_EXPORT wkeWebView wkeCreateWebView();
// A view shown by a child widget of `parent`, hidden until wkeShowWindow.
// Null for a null parent or an unknown type.
VESTRA_EXPORT wkeWebView wkeCreateWebWindow(wkeWindowType type, QWidget* parent, int x, int y, int width,
                                            int height);
// The view, its widget and its pending callbacks are gone.
VESTRA_EXPORT void wkeDestroyWebView(wkeWebView webView);

// The view paints into `window`, from its top-left corner.
VESTRA_EXPORT void wkeSetHandle(wkeWebView webView, QWidget* window);
VESTRA_EXPORT void wkeShowWindow(wkeWebView webView, bool show);
// Screen coordinates.
VESTRA_EXPORT void wkeMoveWindow(wkeWebView webView, int x, int y, int width, int height);
VESTRA_EXPORT void wkeResize(wkeWebView webView, int width, int height);
VESTRA_EXPORT void wkeSetTransparent(wkeWebView webView, bool transparent);

// Starts loading an http or https address. Any other address is refused:
// the loading-finished callback then reports a failure.
VESTRA_EXPORT void wkeLoadURLW(wkeWebView webView, const wchar_t* url);

// One callback of each kind per view; a later call replaces it, a null
// callback removes it. `param` is handed back unchanged.
VESTRA_EXPORT void wkeOnURLChanged(wkeWebView webView, wkeURLChangedCallback callback, void* param);
VESTRA_EXPORT void wkeOnTitleChanged(wkeWebView webView, wkeTitleChangedCallback callback, void* param);
VESTRA_EXPORT void wkeOnDocumentReady(wkeWebView webView, wkeDocumentReadyCallback callback, void* param);
VESTRA_EXPORT void wkeOnLoadingFinish(wkeWebView webView, wkeLoadingFinishCallback callback, void* param);

VESTRA_EXPORT const wchar_t* wkeGetStringW(wkeString string);

VESTRA_EXPORT jsExecState wkeGlobalExec(wkeWebView webView);
// Synchronous: see above.
VESTRA_EXPORT jsValue wkeRunJSW(wkeWebView webView, const wchar_t* script);
// The same run, answered through `done` from the event loop; `done` never
// runs when the view is destroyed first.
VESTRA_EXPORT void wkeRunJSAsyncW(wkeWebView webView, const wchar_t* script, wkeRunJSCallback done);
VESTRA_EXPORT bool jsIsNull(const jsValue& value);
// The value's text ("null" for null), kept in `es` until its next call or the
// end of its view; "" for a null state.
VESTRA_EXPORT const wchar_t* jsToTempStringW(jsExecState es, const jsValue& value);

// Settings of the web-view entry points and what they report.
class VESTRA_EXPORT CWebViewLibrary
{
public:
    // Bound of a synchronous script run, in milliseconds (default 3000).
    static int scriptTimeout();
    static void setScriptTimeout(int milliseconds);

    // Replaces the backend (null: back to Qt WebEngine). Refused, with false,
    // while views live.
    static bool setBackend(std::unique_ptr<CWebViewBackend> backend);

    // The folder the Qt WebEngine module is loaded from: the folder of
    // libVestra.so. Tests name another one (absolute; empty: back to the
    // default). Refused, with false, for a relative path and once the module
    // is in use.
    static bool setEngineModuleFolder(const QString& folder);
    static QString engineModuleFolder();

    // The language of the engine's own pages (load errors), a BCP 47 tag or
    // a Qt language code ("en", "zh_CN"); default "zh-CN", the language of
    // the dialogs' own texts. It counts when the engine starts, with the
    // first view of the process. False, changing nothing, for what is no
    // language code.
    static bool setPageLanguage(const QString& language);
    static QString pageLanguage();

    // Why the last view could not be made; empty when it could.
    static QString lastError();
    static int viewCount();
    // True while a synchronous script run waits.
    static bool isWaitingForScript();

private:
    CWebViewLibrary() = delete;
};
