#pragma once

#include <QString>

// Facts about the machine that the repair needs.
namespace plat {

// Name of the native machine architecture as uname reports it (x86_64,
// aarch64, i686...).
QString machineArch();

// True for x86_64 (also reported as amd64/x64) and ia64; every other
// architecture, ARM64 included, is not "64-bit" for the repair, because the
// player files it installs are x86 ones. TORVANE_MACHINE_ARCH = x64 or x86
// overrides the answer.
bool is64BitSystem();

// The rule above applied to a given architecture name; the override is not
// consulted.
bool is64BitArch(const QString& arch);

} // namespace plat
