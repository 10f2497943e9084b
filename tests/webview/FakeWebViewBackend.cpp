/*
 * Provides a web-view backend with no browser engine for the tests. FakeWebViewBackend counts
 * initialize and release calls in a Record that the test shares, and fails initialize while the
 * record holds a failure text. Each page it makes is a FakeWebViewPeer that shares the record's
 * answer table and logs the addresses and script bodies it gets. A script found in the table is
 * answered by a zero timer. Any other script waits in a queue until answerPending() answers the
 * oldest.
 */
#include "FakeWebViewBackend.h"

#include <QTimer>
#include <QUrl>

FakeWebViewPeer::FakeWebViewPeer(std::shared_ptr<std::map<QString, ScriptResult>> answers)
    : m_answers(std::move(answers))
{
}

FakeWebViewPeer::~FakeWebViewPeer()
{
    // widget is a QPointer, so if its parent already deleted it the pointer reads null and this
    // delete does nothing.
    delete widget;
}

QWidget* FakeWebViewPeer::attachTo(QWidget* parent)
{
    if (!widget) {
        widget = new QWidget(parent);
    } else {
        // A second attach moves the existing widget to the new parent instead of making another
        // one.
        widget->setParent(parent);
    }
    return widget;
}

void FakeWebViewPeer::load(const QUrl& url)
{
    loads.append(url.toString());
    if (reportUrlWhileLoading) {
        emit urlChanged(url.toString());
    }
}

void FakeWebViewPeer::setTransparent(bool on)
{
    transparent = on;
}

void FakeWebViewPeer::runScript(const QString& body, ScriptDone done)
{
    scripts.append(body);
    // Answers are looked up by the exact script text, so a test must register the very body the
    // code under test sends.
    const auto answer = m_answers->find(body);
    if (answer == m_answers->end()) {
        pending.push_back({body, std::move(done)});
        return;
    }
    // The answer is copied into the lambda, and the timer is tied to this peer, so a peer deleted
    // before the event loop runs never calls done.
    QTimer::singleShot(0, this, [done = std::move(done), result = answer->second] { done(result); });
}

void FakeWebViewPeer::answerPending(const ScriptResult& result)
{
    if (pending.empty()) {
        return;
    }
    PendingScript next = std::move(pending.front());
    pending.pop_front();
    next.done(result);
}

FakeWebViewBackend::FakeWebViewBackend(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

bool FakeWebViewBackend::initialize(QString* error)
{
    ++m_record->initializeCount;
    if (!m_record->failure.isEmpty()) {
        *error = m_record->failure;
        return false;
    }
    return true;
}

std::unique_ptr<QWebViewPeer> FakeWebViewBackend::createPeer()
{
    auto peer = std::make_unique<FakeWebViewPeer>(m_record->answers);
    m_record->peers.append(peer.get());
    return peer;
}

void FakeWebViewBackend::release()
{
    ++m_record->releaseCount;
}
