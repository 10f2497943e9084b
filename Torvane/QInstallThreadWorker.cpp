#include "QInstallThreadWorker.h"

#include <QCoreApplication>
#include <QEvent>

QInstallThreadWorker::QInstallThreadWorker(QObject* parent) : QInstallWorker(parent)
{
    connect(&m_engine, &QInstallThread::finished, this, &QInstallWorker::finished);
    connect(&m_engine, &QInstallThread::progress, this, &QInstallWorker::progress);
    connect(&m_engine, &QInstallThread::item_checking, this, &QInstallWorker::item_checking);
    connect(&m_engine, &QInstallThread::item_finished, this, &QInstallWorker::item_finished);
    connect(&m_engine, &QInstallThread::repair_result, this, &QInstallWorker::repair_result);
}

QInstallThreadWorker::~QInstallThreadWorker() = default;

bool QInstallThreadWorker::startTask(int mode)
{
    return m_engine.startTask(mode);
}

void QInstallThreadWorker::setKinds(const QList<int>& kinds)
{
    m_engine.setKinds(kinds);
}

bool QInstallThreadWorker::stop()
{
    if (!m_engine.stop()) {
        return false;
    }
    // The thread has ended, so every signal of the stopped task waits in this
    // object's event queue. Dropping them keeps a late row, progress value or
    // finished() out of the next task, which the user may start before the
    // event loop has delivered them.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    return true;
}

PlayerInfos QInstallThreadWorker::infos() const
{
    return m_engine.infos();
}
