#include "QLinkBuffer.h"

QStringList QLinkBuffer::append(const QByteArray& bytes)
{
    QStringList messages;
    if (m_overflowed) {
        return messages;
    }
    // Only the new bytes are searched: what is pending holds no line end.
    int start = 0;
    for (;;) {
        const int end = bytes.indexOf('\n', start);
        const int length = (end < 0 ? bytes.size() : end) - start;
        if (m_pending.size() + length > kMaxMessageBytes) {
            m_pending.clear();
            m_overflowed = true;
            return messages;
        }
        if (end < 0) {
            m_pending.append(bytes.constData() + start, length);
            return messages;
        }
        if (m_pending.isEmpty()) {
            if (length > 0) {
                messages.append(QString::fromUtf8(bytes.constData() + start, length));
            }
        } else {
            m_pending.append(bytes.constData() + start, length);
            // With its size: the QByteArray form of fromUtf8 stops at a zero
            // byte, and a message must not depend on how the socket cut it.
            messages.append(QString::fromUtf8(m_pending.constData(), m_pending.size()));
            m_pending.clear();
        }
        start = end + 1;
    }
}

QByteArray QLinkBuffer::frame(const QString& message)
{
    QByteArray line = message.toUtf8();
    line.replace('\r', "%0D").replace('\n', "%0A");
    line.append('\n');
    return line;
}

void QLinkBuffer::clear()
{
    m_pending.clear();
    m_overflowed = false;
}
