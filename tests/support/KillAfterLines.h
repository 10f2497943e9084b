#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace testenv {

struct KilledRun
{
    bool started = false;
    bool ended = false;      // gone after the SIGKILL (or before it)
    QList<QByteArray> lines; // every line it printed, the last one whole or not
    QByteArray standardError;
};

// Starts `program`, reads its output until it has printed `lines` lines (or
// has ended on its own), then kills it with SIGKILL: the durability tests'
// way of stopping a writer somewhere in the middle of its work.
KilledRun killAfterLines(const QString& program, const QStringList& arguments, int lines);

} // namespace testenv
