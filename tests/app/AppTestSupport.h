#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "TestEnv.h"

namespace apptest {

// A name no other test (of this or a parallel run) uses.
QString uniqueName(const QString& prefix);

// The probe program (SingleAppProbe.cpp).
QString probePath();

// Waits until `process` has written a line that starts with `prefix` (at most
// a few seconds) and returns it; empty when none came. Lines read on the way
// are appended to `seen`.
QString waitForLine(QProcess& process, const QString& prefix, QStringList* seen = nullptr);

// Runs the probe with `arguments` to its end (a few seconds at most) and
// returns its output lines.
QStringList runProbe(const QStringList& arguments, int* exitCode = nullptr);

using testenv::readFile;
using testenv::writeFile;

} // namespace apptest
