#pragma once

#include <QList>

class QLayout;
class QWidget;

// Vestra's designer forms are drawn for 96 DPI; once a host has set
// QUIScale's factor every pixel number of a form grows with it. Sizes of
// the root (resize), minimum and maximum sizes and geometries of its
// descendants, margins and spacings of its layouts and sizes of its spacers
// are multiplied by QUIScale::formScale() and rounded. Nothing happens at
// factor 1, so a form can never be scaled twice by accident in the common case.
namespace formscale {

struct Exceptions
{
    // Layouts whose margins stay as drawn.
    QList<const QLayout*> keepMargins;
    // Spacers stay as drawn.
    bool keepSpacers = false;
};

void apply(QWidget* root, const Exceptions& exceptions = Exceptions());

} // namespace formscale
