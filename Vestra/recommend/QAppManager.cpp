/*
 * Keeps each job started by append, keyed by its own pointer, until its signal_finished, then
 * releases it through a queued call.
 */
#include "QAppManager.h"

#include "QAppImpl.h"

#include <utility>

std::unique_ptr<QAppManager> QAppManager::m_instance;

const std::unique_ptr<QAppManager>& QAppManager::Instance()
{
    if (!m_instance) {
        m_instance = std::make_unique<QAppManager>();
    }
    return m_instance;
}

QAppManager::QAppManager(QObject* parent) : QObject(parent) {}

QAppManager::~QAppManager() = default;

void QAppManager::append(const QString& softId)
{
    // Has no parent; this map's shared pointer is its only shown owner.
    auto job = std::make_shared<QAppImpl>(softId);
    connect(job.get(), SIGNAL(signal_finished(QObject*)), this, SLOT(onFinished(QObject*)));
    m_apps.insert(job.get(), job);
    job->start();
}

int QAppManager::jobCount() const
{
    return m_apps.size();
}

void QAppManager::onFinished(QObject* job)
{
    // take returns null for an unknown or already-removed job, so a repeated signal is ignored.
    std::shared_ptr<QAppImpl> owned = m_apps.take(job);
    if (!owned) {
        return;
    }
    // The job is still emitting the signal that brought us here; it goes
    // once that call has returned.
    QMetaObject::invokeMethod(
        this, [owned = std::move(owned)]() mutable { owned.reset(); }, Qt::QueuedConnection);
}
