#pragma once

#include <QByteArray>
#include <QStringList>

// Cuts the bytes that arrive on a link between our programs into messages.
// Every message ends with "\n"; the socket may hand over half a message or
// several at once, so a message is passed on only once its "\n" has arrived,
// without it. Lines are decoded from UTF-8 as a whole, so a character split
// between two reads stays intact.
//
// One message may hold at most kMaxMessageBytes (an address needs far less).
// A peer that goes beyond it without a line end is not a program of ours
// speaking the link: the buffer drops what it kept, stops taking bytes and
// reports overflowed(), and the owner closes the connection.
class QLinkBuffer
{
public:
    static constexpr int kMaxMessageBytes = 1 << 20;

    // Adds the bytes that just arrived; returns the messages they completed,
    // in order. Empty lines carry no message and are skipped. After an
    // overflow nothing more is taken.
    QStringList append(const QByteArray& bytes);

    // The line that carries one message: UTF-8, "\n" at its end, and a line
    // end inside the message written as %0D/%0A so that it stays one message
    // (an address still names the same file or page that way).
    static QByteArray frame(const QString& message);

    // Bytes of a message whose end has not arrived yet.
    const QByteArray& pending() const { return m_pending; }
    bool overflowed() const { return m_overflowed; }
    // Forgets the unfinished message and an overflow, for a new connection.
    void clear();

private:
    QByteArray m_pending;
    bool m_overflowed = false;
};
