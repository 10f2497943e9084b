#pragma once

#include "QInstallThread.h"
#include "QInstallWorker.h"

// The install page's worker on the check-and-repair thread. The thread's
// signals arrive here queued and go on to the page on the user-interface thread.
class QInstallThreadWorker : public QInstallWorker
{
    Q_OBJECT

public:
    explicit QInstallThreadWorker(QObject* parent = nullptr);
    ~QInstallThreadWorker() override;

    bool startTask(int mode) override;
    void setKinds(const QList<int>& kinds) override;
    bool stop() override;
    PlayerInfos infos() const override;

    // The thread itself, for its pause and random-number hooks.
    QInstallThread& engine() { return m_engine; }

private:
    QInstallThread m_engine;
};
