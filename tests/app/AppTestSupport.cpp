/*
 * Helps the app tests start the probe program as a child process and read its standard output line
 * by line. Tests either wait for one line while the probe keeps running, or collect all lines once
 * it ends, both within the same ten-second limit.
 */
#include "AppTestSupport.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QFile>

#include <unistd.h>

namespace apptest {

namespace {
constexpr int kProcessWaitMs = 10000;
// The counter is shared by all threads and only incremented; together with the process id, it
// keeps names apart within a run and across parallel runs.
QAtomicInt g_counter;
} // namespace

QString uniqueName(const QString& prefix)
{
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(::getpid()).arg(g_counter.fetchAndAddRelaxed(1));
}

QString probePath()
{
    return QStringLiteral(SINGLE_APP_PROBE);
}

QString waitForLine(QProcess& process, const QString& prefix, QStringList* seen)
{
    // One deadline covers the whole wait, not each read. Lines before the match are consumed and
    // only kept through seen.
    const QDeadlineTimer deadline(kProcessWaitMs);
    for (;;) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (seen) {
                seen->append(line);
            }
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        // False when the time is up or the process has ended with nothing
        // more to read.
        if (deadline.hasExpired() ||
            !process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            return QString();
        }
    }
}

QStringList runProbe(const QStringList& arguments, int* exitCode)
{
    QProcess process;
    // Standard error goes to the test's own stderr, so only standard output lines are returned.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(probePath(), arguments);
    QStringList lines;
    // A probe still running at the limit is killed and reaped, so its output so far is still
    // returned; exitCode is then -1, because a kill is no normal exit.
    if (!process.waitForFinished(kProcessWaitMs)) {
        process.kill();
        process.waitForFinished(-1);
    }
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) {
            lines.append(QString::fromUtf8(line));
        }
    }
    if (exitCode) {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    return lines;
}


} // namespace apptest
