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

} // namespace plat
