#include "QPoll.h"

#include <chrono>

QPoll::QPoll(const std::function<bool()>& func, int interval, QObject* parent)
    : QThread(parent), m_func(func), m_interval(interval)
{
}

QPoll::~QPoll()
{
    stop();
}

void QPoll::start(int times)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
        m_times = times;
        ++m_series;
        if (m_running) {
            // Only a pause is cut short; a call in progress is followed by
            // its pause as usual.
            if (m_pausing) {
                m_wake = true;
                m_cond.notify_all();
            }
            return;
        }
    }
    // The run flag is down, but the thread may still be on its way out:
    // starting it now would do nothing and the start would be lost.
    wait();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
    }
    QThread::start();
}

void QPoll::setInterval(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interval = ms;
}

void QPoll::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_cond.notify_all();
    }
    if (QThread::currentThread() != this) {
        wait();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
}

void QPoll::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        if (m_count >= m_times) {
            break;
        }
        ++m_count;
        const quint64 series = m_series;
        lock.unlock();
        const bool more = m_func();
        lock.lock();
        if (!more && series == m_series) {
            break;
        }
        if (m_running && m_interval > 0) {
            m_pausing = true;
            m_cond.wait_for(lock, std::chrono::milliseconds(m_interval),
                            [this] { return m_wake || !m_running; });
            m_pausing = false;
            m_wake = false;
        }
    }
    m_running = false;
}
