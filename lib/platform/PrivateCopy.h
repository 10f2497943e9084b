#pragma once

#include <QString>

#include <atomic>

namespace plat {

// A file's bytes copied into a folder of their own that only this user can
// reach. A file in a shared or long-lived place (the download folder) may be
// replaced by another process at any time, so what is checked and what is
// run must be one and the same copy: the source is read once, through one
// descriptor, and the digest is that of the bytes written into the copy.
//
// The folder goes with the object unless keep() was called.
class PrivateCopy
{
public:
    PrivateCopy() = default;
    ~PrivateCopy();
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    // Copies the regular file `source` as `name` (mode 0700) into a new
    // folder (mode 0700, unpredictable name) below `parent`, which is made
    // private first (see ensurePrivateDir). `sha256` receives the copy's
    // SHA-256 in lower-case hex. False, with nothing left behind, when
    // anything fails or `cancel` turns true on the way. A second call drops
    // the copy of the first.
    bool create(const QString& source, const QString& parent, const QString& name, QString& sha256,
                const std::atomic<bool>* cancel = nullptr);

    // The copy; empty before a successful create().
    const QString& path() const { return m_path; }

    // Leaves the folder and the copy on disk: a program started from it that
    // this process stops waiting for still reads it.
    void keep();

    // Removes the folder and the copy now.
    void discard();

private:
    QString m_folder;
    QString m_path;
    bool m_keep = false;
};

} // namespace plat
