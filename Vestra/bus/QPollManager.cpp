/*
 * Keeps the named tasks in one static map of shared pointers that every static method works on.
 * Each method looks the name up and forwards the call to that task's QPoll. A missing name yields
 * a null pointer, and then the call does nothing.
 */
#include "QPollManager.h"

QMap<QString, std::shared_ptr<QPoll>> QPollManager::m_polls;

void QPollManager::add(const QString& name, const std::function<bool()>& func, int interval)
{
    // insert replaces any entry under the same name, which drops the map's reference to the
    // earlier poll.
    m_polls.insert(name, std::make_shared<QPoll>(func, interval));
}

void QPollManager::start(const QString& name, int times)
{
    if (const auto poll = m_polls.value(name)) {
        poll->start(times);
    }
}

void QPollManager::setInterval(const QString& name, int interval)
{
    if (const auto poll = m_polls.value(name)) {
        poll->setInterval(interval);
    }
}

void QPollManager::stop(const QString& name)
{
    if (const auto poll = m_polls.value(name)) {
        poll->stop();
    }
}

void QPollManager::remove(const QString& name)
{
    m_polls.remove(name);
}
