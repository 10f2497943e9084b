/*
 * Drives a copy of this test binary, started with TORVANE_BUS_PEER set to the label, by writing
 * command lines to its input and collecting each output line in m_lines. Lines are never cleared,
 * so count, received and waitForNth look at the whole run. launch must succeed before commands or
 * waits mean anything.
 */
#include "BusPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>

namespace {

constexpr int kWaitMs = 10000;

} // namespace

BusPeer::BusPeer(const QString& label) : m_label(label)
{
    // Only standard output is read as report lines; the helper's error output goes straight to
    // this process's own.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TORVANE_BUS_PEER"), label);
    m_process.setProcessEnvironment(environment);
}

BusPeer::~BusPeer()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // A closed input tells the helper to end; it is killed if it does not.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        kill();
    }
}

bool BusPeer::launch()
{
    m_process.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!m_process.waitForStarted(kWaitMs)) {
        return false;
    }
    const QString line = waitFor(QStringLiteral("pid "));
    // "pid " is four characters, so "pid 1234" gives 1234; a missing line gives 0 and launch
    // fails.
    m_pid = line.mid(4).toLongLong();
    return m_pid > 0;
}

void BusPeer::command(const QString& line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(kWaitMs);
}

bool BusPeer::readLines(int waitMs)
{
    // Returns false only when no complete line is buffered and nothing arrives in time; a partial
    // line waits in QProcess until its newline.
    if (!m_process.canReadLine() && !m_process.waitForReadyRead(waitMs)) {
        return false;
    }
    while (m_process.canReadLine()) {
        m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
    }
    return true;
}

QString BusPeer::waitForNth(const QString& prefix, int n)
{
    const QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        int seen = 0;
        // Each pass counts from the first line, so the `n`th match is counted over the whole run.
        for (const QString& line : qAsConst(m_lines)) {
            if (line.startsWith(prefix) && ++seen == n) {
                return line;
            }
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            return QString();
        }
        // At least 1 ms, so an almost expired deadline still waits briefly.
        readLines(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

bool BusPeer::sync()
{
    // Each ping carries a new number, so an earlier pong never satisfies this wait.
    const QString pong = QStringLiteral("pong %1").arg(++m_pings);
    command(QStringLiteral("ping %1").arg(m_pings));
    return waitFor(pong) == pong;
}

void BusPeer::poll(int ms)
{
    readLines(ms);
}

int BusPeer::count(const QString& prefix) const
{
    int n = 0;
    for (const QString& line : m_lines) {
        n += line.startsWith(prefix) ? 1 : 0;
    }
    return n;
}

QStringList BusPeer::received() const
{
    QStringList messages;
    for (const QString& line : m_lines) {
        if (line.startsWith(QLatin1String("recv "))) {
            messages.append(line.mid(5));
        }
    }
    return messages;
}

void BusPeer::kill()
{
    m_process.kill();
    m_process.waitForFinished(kWaitMs);
}
