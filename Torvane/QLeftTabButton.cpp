/*
 * Builds the left-column tab as a checkable button whose status style follows its checked state.
 */
#include "QLeftTabButton.h"

#include <QFrame>
#include <QLabel>

QLeftTabButton::QLeftTabButton(QWidget* parent) : TPushButton(parent)
{
    setObjectName(QStringLiteral("btnLeftTab"));
    // Both inner parts stretch to take the column's spare width.
    m_buttonMain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_buttonText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCheckable(true);
}

QLeftTabButton::~QLeftTabButton() = default;

void QLeftTabButton::setChecked(bool checked)
{
    TButton::setChecked(checked);
    // Runs after the base call, so programmatic unchecks from the window also restore the normal
    // look.
    setStatus(checked ? QStringLiteral("hover") : QStringLiteral("normal"));
}

void QLeftTabButton::toggle()
{
    setChecked(true);
}
