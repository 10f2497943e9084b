#pragma once

#include <QByteArray>
#include <QStringList>

// Cuts the bytes that arrive on the link into messages. The repair tool ends
// every message with "\n"; the socket may hand over half a message or several
// at once, so a message is passed on only once its "\n" has arrived, without
// it. Lines are decoded from UTF-8 as a whole, so a character split between
// two reads stays intact.
class QLinkBuffer
{
public:
    // Adds the bytes that just arrived; returns the messages they completed,
    // in order. Empty lines carry no message and are skipped.
    QStringList append(const QByteArray& bytes);

    // The line that carries one message: UTF-8, "\n" at its end, and a line
    // end inside the message written as %0D/%0A so that it stays one message
    // (an address still names the same file or page that way).
    static QByteArray frame(const QString& message);

    // Bytes of a message whose end has not arrived yet.
    const QByteArray& pending() const { return m_pending; }
    void clear() { m_pending.clear(); }

private:
    QByteArray m_pending;
};
