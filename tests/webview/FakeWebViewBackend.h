#pragma once

// A web-view backend without a browser engine: pages record what they are
// asked to do, answer scripts from a table (from the event loop, as the
// engine does) and raise their signals when the test says so.

#include "CWebViewBackend.h"
#include "QWebViewPeer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <map>
#include <memory>

class FakeWebViewPeer : public QWebViewPeer
{
    Q_OBJECT

public:
    struct PendingScript
    {
        QString body;
        ScriptDone done;
    };

    // `answers`: the backend's table of script answers.
    explicit FakeWebViewPeer(std::shared_ptr<std::map<QString, ScriptResult>> answers);
    ~FakeWebViewPeer() override;

    QWidget* attachTo(QWidget* parent) override;
    void load(const QUrl& url) override;
    void setTransparent(bool transparent) override;
    void runScript(const QString& body, ScriptDone done) override;

    // Answers the oldest script that the table did not answer.
    void answerPending(const ScriptResult& result);

    QPointer<QWidget> widget;
    QStringList loads;
    QStringList scripts;
    std::deque<PendingScript> pending;
    bool transparent = false;
    // Reports the new address from inside load(), as an engine may.
    bool reportUrlWhileLoading = false;

private:
    std::shared_ptr<std::map<QString, ScriptResult>> m_answers;
};

class FakeWebViewBackend : public CWebViewBackend
{
public:
    // What the backend did, kept by the test after the backend went to the
    // web-view layer.
    struct Record
    {
        int initializeCount = 0;
        int releaseCount = 0;
        // When not empty, initialize() fails with this reason.
        QString failure;
        QList<QPointer<FakeWebViewPeer>> peers;
        std::shared_ptr<std::map<QString, QWebViewPeer::ScriptResult>> answers =
            std::make_shared<std::map<QString, QWebViewPeer::ScriptResult>>();

        // The latest page made.
        FakeWebViewPeer* lastPeer() const { return peers.isEmpty() ? nullptr : peers.last().data(); }
    };

    explicit FakeWebViewBackend(std::shared_ptr<Record> record);

    bool initialize(QString* error) override;
    std::unique_ptr<QWebViewPeer> createPeer() override;
    void release() override;

private:
    std::shared_ptr<Record> m_record;
};
