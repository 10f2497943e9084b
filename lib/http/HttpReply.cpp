#include "HttpReply.h"

HttpReply::HttpReply() : QObject(nullptr) {}

void HttpReply::setFinished(const ReplyPtr& self)
{
    m_headers.parse(m_rawHeaders);
    // Marked before the announcement: a receiver that gets finished() through
    // its event queue runs on another thread and must already see the mark.
    m_finished = true;
    emit finished(self);
}

void HttpReply::setProgress(qint64 current, qint64 total)
{
    emit progress(current, total);
}

void HttpReply::setState(int state)
{
    m_state = state;
    switch (state) {
    case ReplyPaused:
        emit pause();
        break;
    case ReplyResumed:
        emit resume();
        break;
    case ReplyStopped:
        emit stopped();
        break;
    default:
        break;
    }
}

void HttpReply::stopAbove(qint64 maxBytes)
{
    connect(
        this, &HttpReply::progress, this,
        [this, maxBytes](qlonglong current, qlonglong total) {
            if (current > maxBytes || total > maxBytes) {
                setState(ReplyStopped);
            }
        },
        Qt::DirectConnection);
}
