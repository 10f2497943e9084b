#pragma once

#include "CWebViewLibrary.h"
#include "VestraExport.h"

#include <QObject>
#include <QString>

#include <functional>

// A page that is never shown: the login dialog loads a page into it and
// reads values out of it by script. Turns the web view's callbacks into
// signals. GUI thread only.
class VESTRA_EXPORT QWebBrowser : public QObject
{
    Q_OBJECT

public:
    // Makes the view. When the process cannot show web pages the reason is
    // logged, the object stays without a view (isValid() is false), loads
    // nothing and never signals.
    explicit QWebBrowser(QObject* parent = nullptr);
    ~QWebBrowser() override;

    // Starts loading and returns at once.
    void loadUrl(const QString& url);
    // Runs the script in the main frame of the current page and waits for
    // its result (at most CWebViewLibrary::scriptTimeout()). The script is a
    // function body that hands its result back with `return`. The result's
    // text, or "" when it is null or none came.
    QString runJavaScript(const QString& script);
    // The same run without waiting, for timers that poll the page: `done`
    // gets the result from the event loop, unless `context` or this object
    // is gone by then.
    void runJavaScriptAsync(const QString& script, QObject* context,
                            std::function<void(const QString& result)> done);
    // The last main-frame address the view reported; empty until then.
    const QString& url() const;
    bool isValid() const;

signals:
    // A document of the page is ready (each one, later navigations too).
    void signal_ready();
    // After url() changed.
    void signal_url_changed(QString url);

private:
    static void onUrlChanged(wkeWebView webView, void* param, wkeString url);
    static void onDocumentReady(wkeWebView webView, void* param);

    wkeWebView m_webView = nullptr;
    QString m_url;
};
