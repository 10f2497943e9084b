#pragma once

#include "PlayerInfo.h"
#include "QInstallThread.h"

#include <QList>
#include <QObject>

// What the install page needs of the check-and-repair worker: start a task,
// hand it the kinds to repair, stop it, read the registrations it found, and
// follow it through its signals on the user-interface thread. The product's
// worker is QInstallThreadWorker; tests drive the page with a worker of their own.
class QInstallWorker : public QObject
{
    Q_OBJECT

public:
    explicit QInstallWorker(QObject* parent = nullptr);
    ~QInstallWorker() override;

    // Starts a check (mode 0) or a repair (1). False when the worker cannot
    // start now; then no signal of that task follows.
    virtual bool startTask(int mode) = 0;
    virtual void setKinds(const QList<int>& kinds) = 0;
    // Ends the running task. No signal of the stopped task reaches the page
    // afterwards unless the worker failed to end in time (false).
    virtual bool stop() = 0;
    // The registrations read by the last check; valid after finished().
    virtual PlayerInfos infos() const = 0;

signals:
    // The task has ended (also after a stop); its last signal.
    void finished();
    void progress(int value);
    void item_checking(QString text);
    void item_finished(bool success);
    // What a repair could not do, just before its finished().
    void repair_result(QList<RepairFailure> failures);
};
