/*
 * Multiplies a built form's pixel numbers by QUIScale's factor. apply visits the root and every
 * descendant widget, scaling their size limits and geometry, and passes each widget's layout to
 * scaleLayout, which scales margins, positive spacings and spacer hints and descends into nested
 * layouts.
 */
#include "QFormScale.h"

#include "QUIScale.h"

#include <QLayout>
#include <QSpacerItem>
#include <QWidget>

namespace formscale {

namespace {

int scaledLength(int value)
{
    // QWIDGETSIZE_MAX means "no limit" and must stay that.
    return value >= QWIDGETSIZE_MAX ? value : QUIScale::scaled(value);
}

QSize scaledSize(const QSize& size)
{
    return QSize(scaledLength(size.width()), scaledLength(size.height()));
}

void scaleLayout(QLayout* layout, const Exceptions& exceptions)
{
    // Excepted layouts keep only their margins; their spacing and spacers are still scaled.
    if (!exceptions.keepMargins.contains(layout)) {
        const QMargins m = layout->contentsMargins();
        layout->setContentsMargins(QUIScale::scaled(m.left()), QUIScale::scaled(m.top()),
                                   QUIScale::scaled(m.right()), QUIScale::scaled(m.bottom()));
    }
    // A negative spacing asks the style for its own, which is not ours to scale.
    if (layout->spacing() > 0) {
        layout->setSpacing(QUIScale::scaled(layout->spacing()));
    }
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QSpacerItem* spacer = item->spacerItem(); spacer && !exceptions.keepSpacers) {
            const QSizePolicy policy = spacer->sizePolicy();
            const QSize hint = spacer->sizeHint();
            // The spacer keeps its size policies; only its hint grows, e.g. 20 × 40 at factor 1.5
            // becomes 30 × 60.
            spacer->changeSize(QUIScale::scaled(hint.width()), QUIScale::scaled(hint.height()),
                               policy.horizontalPolicy(), policy.verticalPolicy());
        } else if (QLayout* inner = item->layout()) {
            // Nested layouts inherit the same exceptions; widgets inside layouts are reached
            // through findChildren instead.
            scaleLayout(inner, exceptions);
        }
    }
}

} // namespace

void apply(QWidget* root, const Exceptions& exceptions)
{
    // Only an exact factor of 1.0 skips the work.
    if (QUIScale::formScale() == 1.0f) {
        return;
    }
    // findChildren searches recursively, so grandchildren are included; the root is put first.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        widget->setMinimumSize(scaledSize(widget->minimumSize()));
        widget->setMaximumSize(scaledSize(widget->maximumSize()));
        if (widget == root) {
            // The root keeps its position and only grows; children's positions scale as well, e.g.
            // x = 10 at factor 2 becomes 20.
            widget->resize(scaledSize(widget->size()));
        } else {
            const QRect g = widget->geometry();
            widget->setGeometry(QUIScale::scaled(g.x()), QUIScale::scaled(g.y()), QUIScale::scaled(g.width()),
                                QUIScale::scaled(g.height()));
        }
        if (QLayout* layout = widget->layout()) {
            scaleLayout(layout, exceptions);
        }
    }
}

} // namespace formscale
