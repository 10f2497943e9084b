/*
 * Builds a check row from a 16×16 icon label and a word-wrapped text label, then steps the icon
 * through numbered loading frames on a timer until setStatus() stops the timer and shows a normal
 * or error picture. The text constructor ticks every 60 ms and the bare one every 120 ms. Every
 * change of a sheet or a property is followed by an unpolish and polish, so the style sheet's
 * rules apply again.
 */
#include "QCheckItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimerEvent>
#include <QVariant>

namespace {

constexpr int kFrameCount = 12;
constexpr int kRowTimerMs = 60;
constexpr int kBareTimerMs = 120;

// Qt does not re-evaluate property selectors on its own, so the widget is repolished after each
// change.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

QCheckItem::QCheckItem(const QString& text, QWidget* parent) : QFrame(parent), m_text(text)
{
    build(kRowTimerMs);
}

QCheckItem::QCheckItem(QWidget* parent) : QFrame(parent)
{
    build(kBareTimerMs);
}

void QCheckItem::build(int intervalMs)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);

    ItemIcon = new QLabel(this);
    ItemIcon->setObjectName(QStringLiteral("ItemIcon"));
    ItemIcon->setFixedSize(16, 16);
    m_layout->addWidget(ItemIcon);

    ItemText = new QLabel(m_text, this);
    ItemText->setObjectName(QStringLiteral("ItemText"));
    ItemText->setWordWrap(true);
    m_layout->addWidget(ItemText);

    // Shows frame 1 at once, before the first tick.
    setFrame(m_frame);
    m_timerId = startTimer(intervalMs, Qt::CoarseTimer);
}

void QCheckItem::setStatus(bool ok)
{
    // The guard lets setStatus() be called twice without killing an id already given back.
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
    setIcon(ok ? QStringLiteral(":/image/label.normal.png") : QStringLiteral(":/image/label.error.png"));
    ItemText->setProperty("status", ok ? QStringLiteral("normal") : QStringLiteral("error"));
    repolish(ItemText);
}

void QCheckItem::setIcon(const QString& path)
{
    ItemIcon->setStyleSheet(QStringLiteral("border-image:url(%1);").arg(path));
    repolish(ItemIcon);
}

void QCheckItem::setFrame(int n)
{
    setIcon(QStringLiteral(":/image/loading/%1.png").arg(n));
}

void QCheckItem::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QFrame::timerEvent(event);
        return;
    }
    // Frames run 1 to 12 and wrap, so an m_frame of 13 shows frame 1.
    if (m_frame > kFrameCount) {
        m_frame = 1;
    }
    setFrame(m_frame);
    ++m_frame;
}
