/*
 * Turns bus messages into single JSON lines and back, and cuts a connection's byte stream into
 * those lines. The lines that feed() returns go one by one into decode(), and encode() writes the
 * form that decode() reads, ending in the line feed that feed() splits on.
 */
#include "QEventMessage.h"

QByteArray QEventMessage::encode(int type, quint64 processId, const QValue& data)
{
    Json::Value root(Json::objectValue);
    root["Type"] = type;
    // Stored as a 64-bit unsigned value, so the pid keeps its full width in the JSON.
    root["ProcessId"] = Json::UInt64(processId);
    root["Data"] = data;
    // Compact, members in name order, one final line feed.
    return jsonx::toBytes(root);
}

bool QEventMessage::decode(const QByteArray& line, QEventMessage& message)
{
    Json::Value root;
    // Anything that is not a JSON object, such as an array or a bare number, is refused before any
    // member is looked at.
    if (!jsonx::parse(line, root, false) || !root.isObject()) {
        return false;
    }
    const Json::Value& type = jsonx::member(root, QStringLiteral("Type"));
    const Json::Value& processId = jsonx::member(root, QStringLiteral("ProcessId"));
    // These kind checks come first, so asInt and asUInt below only ever see a null member or one
    // of the right kind.
    if ((!type.isNull() && !type.isInt()) || (!processId.isNull() && !processId.isUInt())) {
        return false;
    }
    message.type = type.isNull() ? 0 : type.asInt();
    message.processId = processId.isNull() ? 0 : processId.asUInt();
    message.data = jsonx::member(root, QStringLiteral("Data"));
    return true;
}

QList<QByteArray> QEventLineReader::feed(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    int from = 0;
    // Example: with "cd" pending and the bytes "e\nfg", the first line feed completes "cde", and
    // "fg" waits for the next read.
    for (int end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', from)) {
        // The skipped line ends at this line feed. Its tail is dropped, and the line after it is
        // read normally.
        if (m_skipping) {
            m_skipping = false;
        } else {
            m_pending += bytes.mid(from, end - from);
            // Lines of whitespace only are dropped, but the lines that are kept are returned
            // untrimmed.
            if (!m_pending.trimmed().isEmpty()) {
                lines.append(m_pending);
            }
        }
        m_pending.clear();
        from = end + 1;
    }
    // While skipping, the bytes after the last line feed belong to the oversized line and are
    // discarded.
    if (m_skipping) {
        return lines;
    }
    m_pending += bytes.mid(from);
    // Only the bytes left waiting are measured, so a longer line whose line feed arrives in the
    // same read is still returned whole.
    if (m_pending.size() > kMaxLine) {
        m_pending.clear();
        m_skipping = true;
    }
    return lines;
}
