#pragma once

#include <QString>

namespace plat {

// The Windows machine the product manages is emulated under one folder, so that
// registry values, player files and COM registrations written by a repair can be
// read back by a check, and tests can give every process a machine of its own.
// The folder is TORVANE_MACHINE_ROOT, else $XDG_DATA_HOME/torvane_machine.
QString machineRoot();

// The system drive's root with a trailing '/', the counterpart of QDir::rootPath()
// on Windows ("C:/"): the machine root's drive/ folder.
QString systemDrivePath();

// Whether a write to `path` stays inside the machine root once every link on
// the way is resolved, the path's own last component included when it is a
// link. Components that do not exist yet count as plain folders or files that
// the write would create. A user's machine may hold links that lead anywhere;
// writes through them must never reach files outside the emulated machine.
// False, with the cause in `error`, when the path leads outside the root or
// cannot be resolved (a dangling link, a ".." below a missing folder).
bool staysInsideMachineRoot(const QString& path, QString* error = nullptr);

} // namespace plat
