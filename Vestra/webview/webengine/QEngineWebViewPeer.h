#pragma once

#include "CWebViewModule.h"
#include "QWebViewPeer.h"

#include <QPointer>
#include <QString>

class QWebEngineProfile;
class QWebEngineView;

// A page of Qt WebEngine. It works without a widget (a view that is never
// shown); attachTo() gives it a QWebEngineView.
class QEngineWebViewPeer : public QWebViewPeer
{
    Q_OBJECT

public:
    // `readyMarker`: see CEngineWebViewBackend. `engineLog`: what the page's
    // scripts write to the console goes to standard error, as the engine's
    // own log does.
    QEngineWebViewPeer(QWebEngineProfile* profile, const QString& readyMarker,
                       const webviewmodule::Host* host, bool engineLog);
    ~QEngineWebViewPeer() override;

    QWidget* attachTo(QWidget* parent) override;
    void load(const QUrl& url) override;
    void setTransparent(bool transparent) override;
    void runScript(const QString& body, ScriptDone done) override;

private:
    class Page;

    Page* m_page;
    QPointer<QWebEngineView> m_view;
    bool m_closing = false;
};
