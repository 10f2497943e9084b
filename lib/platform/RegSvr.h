#pragma once

#include <QString>
#include <QStringList>

namespace plat {

// The counterpart of `regsvr32 /s "<path>"`, started detached: the registration of
// the COM server at `path` is appended to the machine root's registration record.
// When TORVANE_REGSVR_PROGRAM names a program, that program is also started,
// detached, with the argument list "/s", `path` (never through a shell).
// False when the record could not be written (or leads out of the machine root
// through a link) or the program could not be started.
bool registerServer(const QString& path);

// Every registration recorded so far, oldest first (one entry per call).
QStringList registeredServers();

// The registration record: one path per line, UTF-8.
QString serverRegistrationFile();

} // namespace plat
