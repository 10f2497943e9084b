/*
 * Lays out a history row of an icon, the file name and a close button, and turns input into
 * signals. The close button emits item_remove, and a left press followed by a left release on the
 * row emits item_clicked. On each resize the name is elided to the label's current width, and the
 * full name becomes the tool tip only when it was cut. The path and the bare file name are stored
 * separately. setPath() changes both, but the label only picks up the new name on the next resize.
 */
#include "QHistoryItem.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>

QHistoryItem::QHistoryItem(const QString& path, QWidget* parent)
    : QFrame(parent), m_path(path), m_fileName(QFileInfo(path).fileName())
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(9);

    labelIcon1 = new QLabel(this);
    labelIcon1->setObjectName(QStringLiteral("labelIcon1"));
    labelIcon1->setFixedSize(12, 14);

    labelText1 = new QLabel(this);
    labelText1->setObjectName(QStringLiteral("labelText1"));
    labelText1->setCursor(Qt::PointingHandCursor);
    // The label shows the name elided to whatever width the row leaves it,
    // so the full name must not decide how wide the row wants to be.
    labelText1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labelText1->setText(m_fileName);

    btnHistoryClose = new QPushButton(this);
    btnHistoryClose->setObjectName(QStringLiteral("btnHistoryClose"));
    btnHistoryClose->setFixedSize(16, 16);
    btnHistoryClose->setCursor(Qt::PointingHandCursor);

    m_layout->addWidget(labelIcon1);
    m_layout->addWidget(labelText1);
    m_layout->addWidget(btnHistoryClose);

    connect(btnHistoryClose, &QPushButton::clicked, this, &QHistoryItem::onItemRemove);
}

QHistoryItem::~QHistoryItem() = default;

QString QHistoryItem::path() const
{
    return m_path;
}

void QHistoryItem::setPath(const QString& path)
{
    m_path = path;
    m_fileName = QFileInfo(path).fileName();
}

void QHistoryItem::onItemRemove()
{
    emit item_remove(this);
}

void QHistoryItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
    }
    event->accept();
}

void QHistoryItem::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press on this row first. The flag is cleared on every release, so a
    // release that follows a press elsewhere emits nothing.
    const bool click = event->button() == Qt::LeftButton && m_pressed;
    m_pressed = false;
    event->accept();
    if (click) {
        emit item_clicked(this);
    }
}

void QHistoryItem::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Elides only after the base class has handled the resize, so the label's width is measured at
    // its new size.
    showFileName();
}

void QHistoryItem::showFileName()
{
    const QString shown =
        labelText1->fontMetrics().elidedText(m_fileName, Qt::ElideRight, labelText1->width());
    labelText1->setText(shown);
    // A name that fits gets an empty tool tip.
    labelText1->setToolTip(shown.length() < m_fileName.length() ? m_fileName : QString());
}
