#pragma once

#include <QSize>
#include <QString>

class QImage;
class QWidget;

namespace screenshot {

// Colours among every second pixel of every second row: a window that
// rendered blank or without its style sheet and pictures has only a few.
int distinctColours(const QImage& image);

// Grabs the widget as it renders now, expects it at `size` with at least
// `minColours` colours, and leaves the picture in the artifacts folder as
// `fileName` for a reviewer, also when a check fails.
void check(QWidget* widget, const QSize& size, int minColours, const QString& fileName);

} // namespace screenshot
