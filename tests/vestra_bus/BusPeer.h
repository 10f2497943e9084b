#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for texts (and lists of them).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// A helper process on the message bus: this test binary started again in
// peer mode (BusPeerMode.cpp), holding the process's bus endpoint. It takes
// commands on its input, one a line:
//   start | stop | quit | send <type> <json data> | text <raw message> | ping <n>
// and reports on its output, one a line:
//   pid <n> | recv <type> <compact json data> | log <debug text> | pong <n>
// It ends by itself after a while, so that no helper outlives a failed test.
class BusPeer
{
public:
    explicit BusPeer(const QString& label);
    ~BusPeer();
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    // Starts the process and waits for its "pid" line.
    bool launch();
    const QString& label() const { return m_label; }
    qint64 pid() const { return m_pid; }

    void command(const QString& line);
    // Reads lines until the `n`th line (counted over the whole run) that
    // starts with `prefix` has come, for at most a few seconds; the line, or
    // an empty text.
    QString waitForNth(const QString& prefix, int n);
    QString waitFor(const QString& prefix) { return waitForNth(prefix, count(prefix) + 1); }
    // A round trip through the helper's event loop: everything that it did
    // before (sockets read, messages signalled) has been reported when this
    // returns true.
    bool sync();
    // Reads whatever has arrived, waiting at most `ms`.
    void poll(int ms);

    int count(const QString& prefix) const;
    // The "recv" lines so far, without their prefix.
    QStringList received() const;

    // Ends the process at once, as a crash would.
    void kill();

private:
    bool readLines(int waitMs);

    QString m_label;
    QProcess m_process;
    QStringList m_lines;
    qint64 m_pid = 0;
    int m_pings = 0;
};
