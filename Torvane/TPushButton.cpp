/*
 * Builds a button whose looks come entirely from style sheets: the outer layout holds the inner
 * frame, which holds the icon and text labels. Status changes go to the button and to both labels,
 * so their own rules can match. The button filters its own enter and leave events to switch
 * between hover and normal.
 */
#include "TPushButton.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

TPushButton::TPushButton(QWidget* parent) : TButton(parent)
{
    setCursor(Qt::PointingHandCursor);

    m_outerLayout = new QHBoxLayout(this);
    m_outerLayout->setSpacing(6);
    m_outerLayout->setContentsMargins(0, 0, 0, 0);

    // Made without a parent; adding it to the layout makes it a child of the button.
    m_buttonMain = new QFrame();
    m_buttonMain->setObjectName(QStringLiteral("buttonMain"));
    m_buttonMain->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_outerLayout->addWidget(m_buttonMain);

    m_innerLayout = new QHBoxLayout(m_buttonMain);
    m_innerLayout->setSpacing(6);
    m_innerLayout->setContentsMargins(0, 0, 0, 0);

    m_buttonIcon = new QLabel(m_buttonMain);
    m_buttonIcon->setObjectName(QStringLiteral("buttonIcon"));
    m_innerLayout->addWidget(m_buttonIcon);

    m_buttonText = new QLabel(m_buttonMain);
    m_buttonText->setObjectName(QStringLiteral("buttonText"));
    m_buttonText->setText(QStringLiteral("Button"));
    m_buttonText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_innerLayout->addWidget(m_buttonText);

    installEventFilter(this);
}

TPushButton::~TPushButton() = default;

void TPushButton::setLayoutMargins(int left, int top, int right, int bottom)
{
    m_innerLayout->setContentsMargins(left, top, right, bottom);
}

void TPushButton::setLayoutSpacing(int spacing)
{
    m_innerLayout->setSpacing(spacing);
}

void TPushButton::setIconSize(int width, int height)
{
    m_buttonIcon->setFixedSize(width, height);
}

void TPushButton::setText(const QString& text)
{
    m_buttonText->setText(text);
}

void TPushButton::setIconVisible(bool visible)
{
    m_buttonIcon->setVisible(visible);
}

void TPushButton::setButtonSize(int width, int height)
{
    setFixedSize(width, height);
    // The outer layout has no margins, so the inner frame fills the button exactly.
    m_buttonMain->setFixedSize(width, height);
}

void TPushButton::repolish()
{
    // Only the button and its two labels are repolished here, not the inner frame.
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_buttonIcon),
                            static_cast<QWidget*>(m_buttonText)}) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    update();
}

void TPushButton::setStatus(const QVariant& status)
{
    // TButton's enableButton and disableButton also reach this override, so the labels follow
    // those states too.
    applyStatus(this, status);
    applyStatus(m_buttonIcon, status);
    applyStatus(m_buttonText, status);
}

bool TPushButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event) {
        if (event->type() == QEvent::Enter && isEnabled()) {
            setStatus(QStringLiteral("hover"));
        } else if (event->type() == QEvent::Leave && isEnabled() && !isChecked()) {
            setStatus(QStringLiteral("normal"));
        }
    }
    return TButton::eventFilter(watched, event);
}
