#pragma once

#include <QString>
#include <QStringList>

// The programs that run under this user, the counterpart of the names that a
// process list of Windows shows.
namespace plat {

// For every process of <procRoot> ("/proc" on the machine; a fixture folder in
// tests) that belongs to `uid`: its name (the "comm" file) and the file name
// of its first argument, when they differ. Processes that end while the list
// is read, and those whose files cannot be read, are left out. A process name
// is at most 15 characters long; the argument's file name is the full one.
QStringList userProgramNames(const QString& procRoot, unsigned uid);

// userProgramNames("/proc", the real user id of this process).
QStringList userProgramNames();

} // namespace plat
