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

#include <atomic>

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

// A program started on its own (it outlives us, like startDetached) whose end
// can still be awaited. The wait can be given up from another thread while
// the program goes on: an owner that goes away must not hang on a program the
// user keeps open, nor end it.
class WatchedProcess
{
public:
    WatchedProcess();
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    // Starts `program` with `arguments`, output discarded. False when it could
    // not be started. One program per object.
    bool start(const QString& program, const QStringList& arguments);
    qint64 pid() const;

    // Blocks until the program has ended (true) or cancel() was called (false).
    bool wait();
    // Ends a wait() in progress, or makes the next one return at once; safe
    // from any thread.
    void cancel();

private:
    qint64 m_pid = 0;
    int m_pidFd = -1;
    int m_cancelFd = -1;
    std::atomic<bool> m_cancelled{false};
};

} // namespace plat
