#pragma once

#include "QPoll.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The library's periodic tasks under names, so that unrelated code can start,
// retune, stop or drop a task by its name alone. Used from one thread; names
// that have no task are ignored. Internal to the library, like QPoll.
class QPollManager : public QObject
{
    Q_OBJECT

public:
    QPollManager() = delete;

    // Stores a new, not yet started task under the name. A task stored under
    // it before is stopped (its call in progress is waited for) and released.
    static void add(const QString& name, const std::function<bool()>& func, int interval);
    static void start(const QString& name, int times);
    static void setInterval(const QString& name, int interval);
    static void stop(const QString& name);
    // Drops the task; it is stopped and destroyed with its last reference.
    static void remove(const QString& name);

private:
    static QMap<QString, std::shared_ptr<QPoll>> m_polls;
};
