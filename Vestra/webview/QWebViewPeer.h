#pragma once

#include "VestraExport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QUrl;
class QWidget;

// One page of a web-view backend (CWebViewBackend): what the web-view entry
// points (CWebViewLibrary.h) need of a browser engine, and nothing more.
// Signals come on the GUI thread; the entry points turn them into the
// callbacks their callers registered.
class VESTRA_EXPORT QWebViewPeer : public QObject
{
    Q_OBJECT

public:
    // The string form of a script's return value; nothing when the script
    // returned null or undefined, or threw.
    using ScriptResult = std::optional<QString>;
    using ScriptDone = std::function<void(const ScriptResult& result)>;

    explicit QWebViewPeer(QObject* parent = nullptr);
    ~QWebViewPeer() override;

    // The widget that shows the page, a child of `parent`: made on the first
    // call, moved to the new parent on a later one. Visibility and geometry
    // are the caller's; the widget goes with the peer.
    virtual QWidget* attachTo(QWidget* parent) = 0;
    virtual void load(const QUrl& url) = 0;
    // A transparent page lets its host show through where the page paints no
    // background of its own.
    virtual void setTransparent(bool transparent) = 0;
    // Runs `body` as the body of a function in the main frame of the current
    // document. `done` runs later on the GUI thread, never inside this call,
    // and never once the peer is gone.
    virtual void runScript(const QString& body, ScriptDone done) = 0;

signals:
    // The main frame's address changed (navigation, fragment, history).
    void urlChanged(const QString& url);
    void titleChanged(const QString& title);
    // A document of the main frame is parsed and ready (for every document,
    // before its images and the like have loaded).
    void documentReady();
    // A load of the main frame ended.
    void loadFinished(const QString& url, bool ok);
};
