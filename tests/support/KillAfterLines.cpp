/*
 * Starts a program, gathers its standard output until it has printed enough newline-ended lines or
 * has exited, then sends SIGKILL and reports what it printed and whether it started and ended.
 */
#include "KillAfterLines.h"

#include <QProcess>

#include <signal.h>

namespace testenv {

KilledRun killAfterLines(const QString& program, const QStringList& arguments, int lines)
{
    KilledRun run;
    QProcess writer;
    writer.start(program, arguments);
    run.started = writer.waitForStarted(10000);
    if (!run.started) {
        return run;
    }
    QByteArray printed;
    while (printed.count('\n') < lines && writer.state() == QProcess::Running) {
        writer.waitForReadyRead(10000);
        printed += writer.readAllStandardOutput();
    }
    ::kill(pid_t(writer.processId()), SIGKILL);
    run.ended = writer.waitForFinished(10000);
    printed += writer.readAllStandardOutput();
    // Trimming drops the final newline, so a last complete line yields no empty extra entry.
    run.lines = printed.trimmed().split('\n');
    run.standardError = writer.readAllStandardError();
    return run;
}

} // namespace testenv
