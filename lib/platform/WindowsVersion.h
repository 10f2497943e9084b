#pragma once

namespace plat {

// The running Windows version as the numbers of Qt's QSysInfo::WinVersion
// (0x90 Windows 7, 0xC0 Windows 10, ...); 0 when the system is not Windows.
int windowsVersion();

} // namespace plat
