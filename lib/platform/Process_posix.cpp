/*
 * Builds the process helpers on QProcess and Linux calls. Argument vectors come from
 * /proc/self/cmdline; startDetached and runProgram configure a QProcess and start it from a list.
 * WatchedProcess pairs a detached start with a pidfd and an eventfd: wait() polls both, so
 * cancel() writing to the eventfd wakes a blocked wait on another thread, while the atomic flag is
 * checked before and after each poll. Without a pidfd, wait() probes the pid with signal 0 every
 * 250 ms.
 */
#include "Process.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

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
        // A missing final NUL is handled by taking the rest of the bytes: "a\0b" gives a and b, as
        // does "a\0b\0".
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
        // Example: prog, an empty argument and "a b" join to prog "" "a b".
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
    // One deadline covers both the start and the run, so a slow start shortens the time left; a
    // negative time-out makes a timer that never expires and remainingTime() then gives -1,
    // meaning no limit.
    const QDeadlineTimer deadline(timeoutMs < 0 ? qint64(-1) : qint64(timeoutMs));
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(int(deadline.remainingTime()))) {
        process.kill();
        // Waits without limit after the kill so the output read next is complete and the process
        // object is not destroyed while the child still runs.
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

// Non-blocking, so cancel() never blocks on a write, whatever the counter holds.
WatchedProcess::WatchedProcess() : m_cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WatchedProcess::~WatchedProcess()
{
    if (m_pidFd >= 0) {
        ::close(m_pidFd);
    }
    if (m_cancelFd >= 0) {
        ::close(m_cancelFd);
    }
}

bool WatchedProcess::start(const QString& program, const QStringList& arguments)
{
    // A second start is refused because m_pid is already set; an id of zero or below counts as a
    // failed start.
    if (m_pid != 0 || !startDetached(program, arguments, QString(), &m_pid) || m_pid <= 0) {
        return false;
    }
    // A detached program is not our child, so waitpid cannot see it; a pidfd
    // can, and it cannot be fooled by the number being reused later. A
    // program that has already gone leaves no pidfd, and wait() says it ended.
#ifdef SYS_pidfd_open
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(m_pid), 0));
#endif
    return true;
}

qint64 WatchedProcess::pid() const
{
    return m_pid;
}

bool WatchedProcess::wait()
{
    if (m_pid <= 0) {
        return true;
    }
    const bool havePidFd = m_pidFd >= 0;
    for (;;) {
        if (m_cancelled) {
            return false;
        }
        pollfd fds[2] = {{m_cancelFd, POLLIN, 0}, {m_pidFd, POLLIN, 0}};
        // Without a pidfd (old kernels) the program's existence is looked at
        // between waits on the cancel event.
        const int timeout = havePidFd && m_cancelFd >= 0 ? -1 : 250;
        // Only the cancel slot is polled without a pidfd; a cancel descriptor of -1 is ignored by
        // poll, which then just sleeps the 250 ms time-out.
        const int ready = ::poll(fds, havePidFd ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) {
            // A poll failure other than an interrupt cannot be waited on further, so the program
            // is reported as ended unless a cancel came in.
            return !m_cancelled;
        }
        if (m_cancelled) {
            return false;
        }
        if (havePidFd) {
            // A pidfd turns readable once the process exits; POLLHUP and POLLERR are taken as
            // ended too.
            if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                return true;
            }
        } else if (::kill(static_cast<pid_t>(m_pid), 0) != 0 && errno == ESRCH) {
            return true;
        }
    }
}

void WatchedProcess::cancel()
{
    m_cancelled = true;
    if (m_cancelFd >= 0) {
        const uint64_t one = 1;
        // Adds 1 to the eventfd counter, which wakes poll; the counter is never read back, so
        // every later wait also wakes at once.
        const ssize_t written = ::write(m_cancelFd, &one, sizeof one);
        static_cast<void>(written);
    }
}

} // namespace plat
