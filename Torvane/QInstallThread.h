#pragma once

#include "PlayerInfo.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>

class QSettings;

// One player kind that a repair could not install in one architecture's pass.
struct RepairFailure
{
    int kind = 0;     // PlayerKind
    bool x64 = false; // the 64-bit pass (64-bit folder and registry view)
    QString reason;   // for the log and for whoever wants to show it
};
Q_DECLARE_METATYPE(RepairFailure)

// The worker that checks the Flash Player registrations (mode 0) or repairs the
// kinds chosen with setKinds (any other mode) away from the user-interface thread.
// The owner lives on the user-interface thread and follows the task through the
// signals, which arrive queued. Creating the worker writes the check record file
// (cache.dat) once per data folder.
class QInstallThread : public QThread
{
    Q_OBJECT

public:
    // Every pause of the worker asks this hook how long to wait, given the length
    // the product uses; tests shorten the pauses with it.
    using PauseHook = std::function<int(int milliseconds)>;
    // Random numbers as rand() gives them (0..RAND_MAX).
    using RandomSource = std::function<int()>;

    explicit QInstallThread(QObject* parent = nullptr);
    // Stops a running task and waits for the thread to end.
    ~QInstallThread() override;

    // Starts a check (mode 0) or a repair (any other mode) with progress 0 and an
    // empty registration model. False, and nothing changes, while the previous
    // task has not emitted finished() yet.
    bool startTask(int mode);
    // The kinds the next repair installs, in the order given.
    void setKinds(const QList<int>& kinds);
    QList<int> kinds() const { return m_kinds; }
    // Ends the running task: a pause ends at once, a check run after the current
    // check, a repair after the current step. Waits until the thread has ended,
    // at most the stop time-out; false (and logged) when it was still running then.
    bool stop();

    // The registrations read by the last check run. Read it after finished().
    PlayerInfos infos() const { return m_infos; }
    // What the last repair could not do. Read it after finished().
    QList<RepairFailure> failures() const { return m_failures; }
    QString cachePath() const { return m_cachePath; }

    void setPauseHook(PauseHook hook) { m_pauseHook = std::move(hook); }
    void setRandomSource(RandomSource source) { m_randomSource = std::move(source); }
    void setStopTimeout(int milliseconds) { m_stopTimeoutMs = milliseconds; }

signals:
    // The task has ended; the last signal of every task, also after a stop.
    // (It hides QThread::finished on purpose: the owner connects to this one.)
    void finished();
    void progress(int value);
    // A check begins; the text says what it checks.
    void item_checking(QString text);
    // The check that began last has ended with this result.
    void item_finished(bool success);
    // A repair has ended: the kinds it could not install and why (empty when
    // everything was done). Emitted just before finished().
    void repair_result(QList<RepairFailure> failures);

protected:
    void run() override;

private:
    // Check run.
    void readRegistry();
    bool checkInstalled();
    bool checkLoaded();
    bool checkVersion();
    bool checkUpdate();
    bool checkSettings();
    bool checkBrowser();
    void checkPause();

    // Repair.
    void repair();
    void simulateProgress();
    void install(bool x64);
    bool installPlayer(int kind, bool x64, QSettings& settings, QString* error);
    void writePlayerKey(QSettings& settings, const QString& group, const QString& path);
    void addFailure(int kind, bool x64, const QString& reason);

    void writeCache();

    // Waits the given time unless stop() comes first (also when it came before the
    // wait began).
    void pause(int milliseconds);
    int random();
    void addProgress(int step);

    int m_progress = 0;
    std::atomic<bool> m_running{false};
    int m_mode = 0;
    QString m_cachePath;
    PlayerInfos m_infos;
    QList<int> m_kinds;
    QList<RepairFailure> m_failures;

    std::mutex m_mutex;
    std::condition_variable m_cond;

    PauseHook m_pauseHook;
    RandomSource m_randomSource;
    std::mt19937 m_generator;
    int m_stopTimeoutMs;
};
