#include "QLinkBuffer.h"

QStringList QLinkBuffer::append(const QByteArray& bytes)
{
    m_pending.append(bytes);
    QStringList messages;
    int start = 0;
    for (int end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        if (end > start) {
            messages.append(QString::fromUtf8(m_pending.constData() + start, end - start));
        }
        start = end + 1;
    }
    m_pending.remove(0, start);
    return messages;
}

QByteArray QLinkBuffer::frame(const QString& message)
{
    QByteArray line = message.toUtf8();
    line.replace('\r', "%0D").replace('\n', "%0A");
    line.append('\n');
    return line;
}
