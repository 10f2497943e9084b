#pragma once

#include "VestraExport.h"

#include <QString>
#include <QStringList>

#include <functional>

// Whether a program runs under this user, asked without stalling the GUI:
// the process list is read on a thread of its own while the caller's events
// go on being processed.
class VESTRA_EXPORT CProcessProbe
{
public:
    // Names of the programs that run (plat::userProgramNames by default).
    // Called on a worker thread.
    using Probe = std::function<QStringList()>;

    // True when one of `names` runs, compared without regard to case. A list
    // that does not come within `timeoutMs` counts as none running.
    static bool isRunning(const QStringList& names, int timeoutMs);
    // For tests; an empty probe restores the process list of the system.
    static void setProbe(Probe probe);

private:
    CProcessProbe() = delete;
};
