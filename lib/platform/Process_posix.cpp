#include "Process.h"

#include <QDeadlineTimer>
#include <QFile>

namespace plat {

QStringList processArguments()
{
    // /proc/self/cmdline keeps the vector as exec() passed it, while the argv
    // that QApplication received may have lost the options Qt consumed.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    QStringList arguments;
    if (!file.open(QIODevice::ReadOnly)) {
        return arguments;
    }
    const QByteArray bytes = file.readAll();
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\0', start);
        if (end < 0) {
            end = bytes.size();
        }
        arguments.append(QString::fromLocal8Bit(bytes.constData() + start, end - start));
        start = end + 1;
    }
    return arguments;
}

QString joinCommandLine(const QStringList& arguments)
{
    QStringList parts;
    parts.reserve(arguments.size());
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.contains(QLatin1Char(' '))) {
            parts.append(QLatin1Char('"') + argument + QLatin1Char('"'));
        } else {
            parts.append(argument);
        }
    }
    return parts.join(QLatin1Char(' '));
}

QString processCommandLine()
{
    return joinCommandLine(processArguments());
}

void setChildOutput(QProcess& process, ChildOutput output)
{
    switch (output) {
    case ChildOutput::Discard:
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        break;
    case ChildOutput::Forward:
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        break;
    }
}

bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                   qint64* pid)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    setChildOutput(process, ChildOutput::Discard);
    return process.startDetached(pid);
}

ProgramResult runProgram(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QString& workingDirectory)
{
    ProgramResult result;
    QProcess process;
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QDeadlineTimer deadline(timeoutMs < 0 ? qint64(-1) : qint64(timeoutMs));
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(int(deadline.remainingTime()))) {
        process.kill();
        process.waitForFinished(-1);
        result.output = process.readAllStandardOutput();
        return result;
    }
    result.finished = true;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

} // namespace plat
