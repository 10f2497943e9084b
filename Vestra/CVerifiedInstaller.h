#pragma once

#include "PrivateCopy.h"

#include <QString>

#include <atomic>

// A downloaded installer made fit to run: copied into a folder of its own
// that only this user can reach, and usable only when the copy's SHA-256 is
// the one the account web API gave. The copy, never the download, is what
// runs, so a file put in the download's place after the check runs nowhere.
// The copy goes with the object unless keep() was called.
class CVerifiedInstaller
{
public:
    // True when the copy of `downloaded` matches `expectedSha256` (lower-case
    // hex); path() is then the program to run. False when it does not match,
    // cannot be copied, or `cancel` turned true; nothing is left behind then.
    bool prepare(const QString& downloaded, const QString& expectedSha256,
                 const std::atomic<bool>* cancel = nullptr);

    const QString& path() const { return m_copy.path(); }

    // Leaves the copy for a program that outlives this object.
    void keep() { m_copy.keep(); }

    // The folder below which the copies are made.
    static QString stagingFolder();

private:
    plat::PrivateCopy m_copy;
};
