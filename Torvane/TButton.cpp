/*
 * Implements a frame that behaves as a button. Presses and releases set a pressed flag and emit
 * clicked with the checked state, and status changes repolish the widget so that its style sheet
 * rules follow.
 */
#include "TButton.h"

#include <QMouseEvent>
#include <QStyle>

TButton::TButton(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TButton"));
}

TButton::~TButton() = default;

void TButton::setCheckable(bool checkable)
{
    m_checkable = checkable;
}

bool TButton::isCheckable() const
{
    return m_checkable;
}

bool TButton::isChecked() const
{
    return m_checked;
}

void TButton::setChecked(bool checked)
{
    if (m_checkable && checked != m_checked) {
        m_checked = checked;
    }
}

void TButton::applyStatus(QWidget* widget, const QVariant& status)
{
    widget->setProperty("status", status);
    // Unpolish then polish makes the style reread the property; without it, a changed status would
    // not change the looks.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void TButton::setStatus(const QVariant& status)
{
    applyStatus(this, status);
}

void TButton::toggle()
{
    m_checked = m_checkable ? !m_checked : false;
}

void TButton::click()
{
    toggle();
    emit clicked(m_checked);
}

void TButton::disableButton()
{
    setEnabled(false);
    // setStatus is virtual, so subclasses can pass the status on to their child widgets.
    setStatus(QStringLiteral("disabled"));
}

void TButton::enableButton()
{
    setEnabled(true);
    setStatus(QStringLiteral("normal"));
}

void TButton::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    m_pressed = true;
    update();
}

void TButton::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    if (m_pressed) {
        setFocus();
        toggle();
        m_pressed = false;
        emit clicked(m_checked);
    }
    update();
}
