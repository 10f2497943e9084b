/*
 * Wraps one windowless web view per object: the constructor registers static callbacks with this
 * object as their param, and those callbacks store the address and emit the signals. Script runs
 * use the view's synchronous or asynchronous entry points, and without a view they yield an empty
 * result.
 */
#include "QWebBrowser.h"

#include "logger.h"

#include <QPointer>

QWebBrowser::QWebBrowser(QObject* parent) : QObject(parent)
{
    // On failure m_webView stays null; null views are accepted everywhere, so loadUrl and the
    // destructor still work.
    m_webView = wkeCreateWebView();
    if (!m_webView) {
        QLOG_ERROR(L"QWebBrowser: no web view: %s", CWebViewLibrary::lastError().toStdWString().c_str());
        return;
    }
    wkeOnURLChanged(m_webView, &QWebBrowser::onUrlChanged, this);
    wkeOnDocumentReady(m_webView, &QWebBrowser::onDocumentReady, this);
}

// The view goes before the request to end the engine's state, which the web
// view layer carries out once no view is left.
QWebBrowser::~QWebBrowser()
{
    wkeDestroyWebView(m_webView);
    wkeFinalize();
}

void QWebBrowser::loadUrl(const QString& url)
{
    wkeLoadURLW(m_webView, url.toStdWString().c_str());
}

QString QWebBrowser::runJavaScript(const QString& script)
{
    if (!m_webView) {
        return QString();
    }
    // The text from jsToTempStringW lives in es only until its next call, so it is copied into a
    // QString at once.
    const jsExecState es = wkeGlobalExec(m_webView);
    const jsValue value = wkeRunJSW(m_webView, script.toStdWString().c_str());
    if (jsIsNull(value)) {
        return QString();
    }
    return QString::fromWCharArray(jsToTempStringW(es, value));
}

void QWebBrowser::runJavaScriptAsync(const QString& script, QObject* context,
                                     std::function<void(const QString& result)> done)
{
    if (!context) {
        context = this;
    }
    if (!m_webView) {
        // Queued so that done always runs from the event loop, never inside this call, as with a
        // real view.
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(QString()); }, Qt::QueuedConnection);
        return;
    }
    // Tracks whether context is destroyed before the answer comes; wkeRunJSAsyncW itself drops
    // done when the view goes first.
    QPointer<QObject> receiver(context);
    wkeRunJSAsyncW(m_webView, script.toStdWString().c_str(),
                   [receiver, done = std::move(done)](wkeWebView, jsExecState es, const jsValue& value) {
                       if (!receiver) {
                           return;
                       }
                       done(jsIsNull(value) ? QString()
                                            : QString::fromWCharArray(jsToTempStringW(es, value)));
                   });
}

const QString& QWebBrowser::url() const
{
    return m_url;
}

bool QWebBrowser::isValid() const
{
    return m_webView != nullptr;
}

void QWebBrowser::onUrlChanged(wkeWebView, void* param, wkeString url)
{
    if (!param) {
        return;
    }
    auto* self = static_cast<QWebBrowser*>(param);
    // Stored before the signal so that url() already returns the new address inside connected
    // slots.
    self->m_url = QString::fromWCharArray(wkeGetStringW(url));
    emit self->signal_url_changed(self->m_url);
}

void QWebBrowser::onDocumentReady(wkeWebView, void* param)
{
    if (param) {
        emit static_cast<QWebBrowser*>(param)->signal_ready();
    }
}
