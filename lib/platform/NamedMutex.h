#pragma once

#include <QString>

// A machine-wide ownership token between processes of the same user, made of
// an flock on a lock file in the private per-user folder. The lock lives
// with the open file, so it goes away with its owner even after a crash.
namespace plat {

class NamedMutex
{
public:
    explicit NamedMutex(const QString& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the lock without waiting. True when this object holds it now
    // (also when it already did); false when another holder has it or the
    // lock file cannot be opened.
    bool tryLock();
    // Gives the lock up; nothing happens when it is not held.
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    // After a failed tryLock: true when another holder had the lock, false
    // when the lock file could not be had at all.
    bool wasBusy() const { return m_busy; }

    const QString& name() const { return m_name; }
    // The lock file behind the name.
    QString lockPath() const;

    // Lock file of a name: every character outside [A-Za-z0-9._-] becomes
    // '_' (a leading '.' gets a '_' before it), so no name reaches outside the
    // lock folder. A name that this changes, or one longer than 200
    // characters, also carries a digest of the whole name, so that different
    // names never share a lock.
    static QString lockPathFor(const QString& name);

private:
    QString m_name;
    int m_fd = -1;
    bool m_busy = false;
};

} // namespace plat
