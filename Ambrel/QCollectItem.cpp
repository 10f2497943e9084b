/*
 * Builds one clickable row of the favourites popup: a fixed 16-pixel icon label beside a text
 * label, with the URL and the full title kept alongside. Hovering switches a "status" property
 * between "hover" and "normal", and the style sheet matches on it. A left press followed by a left
 * release emits clicked with the stored URL.
 */
#include "QCollectItem.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>

namespace {

// The room the title has in a row of the popup.
constexpr int kTitleWidth = 320;

void applyStatus(QWidget* widget, const QString& status)
{
    widget->setProperty("status", status);
    // A style sheet's property selectors are matched when a widget is
    // polished, so the new state shows only after polishing it again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

QCollectItem::QCollectItem(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("QCollectItem"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(10, 0, 10, 0);
    m_layout->setSpacing(10);

    m_labelIcon = new QLabel(this);
    m_labelIcon->setFixedSize(16, 16);
    m_labelIcon->setScaledContents(true);
    m_layout->addWidget(m_labelIcon);

    m_labelText = new QLabel(this);
    m_labelText->setObjectName(QStringLiteral("labelCollectText"));
    m_layout->addWidget(m_labelText);
}

void QCollectItem::setTitle(const QString& title)
{
    m_title = title;
    // Elides the title to the fixed width in the label's own font. The tooltip carries the full
    // title only when something was cut off.
    const QString elided = QFontMetrics(m_labelText->font()).elidedText(title, Qt::ElideRight, kTitleWidth);
    m_labelText->setText(elided);
    m_labelText->setToolTip(elided.length() < title.length() ? title : QString());
}

void QCollectItem::setUrl(const QString& url)
{
    m_url = url;
}

void QCollectItem::setIcon(const QByteArray& image)
{
    QPixmap pixmap;
    if (pixmap.loadFromData(image)) {
        m_labelIcon->setPixmap(pixmap);
    } else {
        m_labelIcon->clear();
    }
}

void QCollectItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
    }
}

void QCollectItem::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts as a click only after a left press. m_pressed is cleared on every release,
    // so a release that follows no press never emits.
    const bool click = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    if (click) {
        emit clicked(m_url);
    }
}

void QCollectItem::enterEvent(QEvent* event)
{
    QFrame::enterEvent(event);
    setStatus(QStringLiteral("hover"));
}

void QCollectItem::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    setStatus(QStringLiteral("normal"));
}

void QCollectItem::setStatus(const QString& status)
{
    applyStatus(this, status);
    // The text label is restyled as well, since its own selectors also read the status property.
    applyStatus(m_labelText, status);
}
