#pragma once

#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

// A task that repeats on a thread of its own: it is called at once, then
// again after each pause of the interval, until it returns false, until it
// has been called `times` times since the last start, or until stop().
//
// The task runs off the controlling thread and hands its results on through
// queued signals. start(), setInterval() and stop() belong to the thread that
// owns the poll. Internal to the library: nothing outside it may come to
// depend on it, so it is not exported.
class QPoll : public QThread
{
    Q_OBJECT

public:
    QPoll(const std::function<bool()>& func, int interval, QObject* parent = nullptr);
    // Stops the poll as stop() does.
    ~QPoll() override;

    // Begins a new series of at most `times` calls. A poll that is pausing
    // makes its next call at once; one that is inside a call pauses after it
    // as usual. A poll whose thread is just ending is waited for and started
    // anew, so no start is lost.
    void start(int times);
    // The pause from the next pause on, in milliseconds; 0 or less: none.
    void setInterval(int ms);
    // Ends the series; waits for a call in progress to return (a thread is
    // never terminated: the task may hold locks).
    void stop();

protected:
    void run() override;

private:
    std::function<bool()> m_func;
    // Everything below is shared with the poll's thread and guarded by m_mutex.
    int m_count = 0;
    bool m_running = false;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_interval;
    int m_times = 12;
    // Counts the starts, so that the result of a call that began before the
    // latest start does not end the series that start asked for.
    quint64 m_series = 0;
    bool m_pausing = false;
    bool m_wake = false;
};
