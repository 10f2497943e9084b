#pragma once

// Starting other programs and reading our own command line.
//
// Programs are always started from an argument list and never through a
// shell, so no argument can change what is run. The output channels of a
// child are either forwarded to ours or discarded, never left unread (a child
// that fills an unread pipe blocks).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace plat {

// The argument vector this process was started with, program first, as the
// system holds it (before QApplication takes out the options it knows).
QStringList processArguments();

// The one-line form of an argument vector, the counterpart of a Windows
// command line: arguments joined by one blank, an argument that is empty or
// holds a blank enclosed in double quotes. Other characters stay as they are.
QString joinCommandLine(const QStringList& arguments);

// joinCommandLine(processArguments()): the raw command line of this process.
QString processCommandLine();

enum class ChildOutput {
    Discard, // standard output and error go to the null device
    Forward, // the child writes to our own standard output and error
};

// Sets the output channels of a process object before it is started.
void setChildOutput(QProcess& process, ChildOutput output);

// Starts `program` with `arguments` and does not wait for it; its output is
// discarded. An empty `workingDirectory` keeps ours. False when the program
// could not be started; `pid` receives its process id otherwise.
bool startDetached(const QString& program, const QStringList& arguments,
                   const QString& workingDirectory = QString(), qint64* pid = nullptr);

struct ProgramResult
{
    bool started = false;  // the program could be started
    bool finished = false; // it ended within the time (false: killed after the time-out)
    bool crashed = false;  // it ended by a signal
    int exitCode = -1;     // its exit code when it finished normally
    QByteArray output;     // its standard output; standard error is forwarded
};

// Runs `program` with `arguments` and waits at most `timeoutMs` for it to end
// (-1: no limit); a program still running then is killed.
ProgramResult runProgram(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QString& workingDirectory = QString());

} // namespace plat
