/*
 * Tells whether a named program runs by reading the process list on a detached worker thread,
 * while a local event loop keeps the caller's events flowing. The probe is copied under a mutex
 * when the check starts, so a setProbe during a check affects only later checks. The result and
 * the completion pass through a shared ProbeState, which stays alive for a worker that outlives
 * the call.
 */
#include "CProcessProbe.h"

#include "ProcessList.h"
#include "logger.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <mutex>
#include <thread>

namespace {

CProcessProbe::Probe& probeSlot()
{
    static CProcessProbe::Probe probe;
    return probe;
}

std::mutex& probeMutex()
{
    static std::mutex mutex;
    return mutex;
}

CProcessProbe::Probe currentProbe()
{
    // Returning a copy lets the worker run the probe without holding this mutex.
    std::lock_guard<std::mutex> lock(probeMutex());
    if (probeSlot()) {
        return probeSlot();
    }
    return [] { return plat::userProgramNames(); };
}

// What the worker hands back. The worker may outlive the wait (a process
// list that hangs), so the state is shared and the waiting loop is reached
// only under the mutex, while it still exists.
struct ProbeState
{
    std::mutex mutex;
    bool done = false;
    QStringList names;
    QEventLoop* loop = nullptr;
};

} // namespace

bool CProcessProbe::isRunning(const QStringList& names, int timeoutMs)
{
    auto state = std::make_shared<ProbeState>();
    QEventLoop loop;
    state->loop = &loop;
    // The thread is detached rather than joined, so a hanging list cannot block the caller. The
    // captured shared_ptr keeps the state alive for the worker.
    std::thread([state, probe = currentProbe()] {
        QStringList found = probe();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->names = std::move(found);
        state->done = true;
        if (state->loop) {
            // Queued, because the loop lives on the caller's thread, so the quit is posted there
            // rather than called from the worker.
            QMetaObject::invokeMethod(state->loop, "quit", Qt::QueuedConnection);
        }
    }).detach();

    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // If the worker has already finished by this point, the loop is not run at all.
        done = state->done;
    }
    if (!done) {
        loop.exec();
    }
    QStringList running;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Clearing the pointer under the mutex stops a late worker from reaching the loop after it
        // goes out of scope.
        state->loop = nullptr;
        done = state->done;
        running = state->names;
    }
    // A list that came too late counts as no program running, even if it would have named one.
    if (!done) {
        QLOG_WARNING(L"the process list did not come within %d ms", timeoutMs);
        return false;
    }
    for (const QString& name : names) {
        if (running.contains(name, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void CProcessProbe::setProbe(Probe probe)
{
    std::lock_guard<std::mutex> lock(probeMutex());
    probeSlot() = std::move(probe);
}
