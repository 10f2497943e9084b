#pragma once

#include "JsonUtil.h"

#include <QByteArray>
#include <QList>

// One message of the inter-process bus: a compact JSON object {"Data": any,
// "ProcessId": sender's pid, "Type": int} followed by a line feed. The line
// feed is the only framing, so a connection's bytes are cut into lines before
// anything is parsed.
struct QEventMessage
{
    int type = 0;
    quint64 processId = 0;
    QValue data;

    // The bytes that go on the wire, line feed included.
    static QByteArray encode(int type, quint64 processId, const QValue& data);
    // False for a line that is no JSON, or whose "Type" or "ProcessId" is
    // present but no integer of its kind (jsoncpp would throw on those). An
    // absent member reads as 0, as a null value does.
    static bool decode(const QByteArray& line, QEventMessage& message);
};

// The bytes of one connection, cut into lines. Bytes after the last line feed
// wait for the next read, so a message split over reads is put together and
// messages that arrive together are all seen.
class QEventLineReader
{
public:
    // Appends what has arrived and returns the lines it completed, without
    // their line feeds; blank lines are left out.
    QList<QByteArray> feed(const QByteArray& bytes);

    // A peer that sends no line feed cannot make the pending bytes grow
    // beyond this: such a line is dropped up to its line feed.
    static constexpr int kMaxLine = 1 << 20;

private:
    QByteArray m_pending;
    bool m_skipping = false;
};
