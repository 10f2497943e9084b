#pragma once

#include <QImage>
#include <QRect>

class QWebPage;

namespace swftest {
struct Movie;
}

namespace pagetest {

// The player compiles a 14 MB WebAssembly module first: seconds on a quiet
// machine, many more on a busy one.
constexpr int kPlayMs = 60000;

// What the page's view shows now; a null image without a view.
QImage grabView(QWebPage* page);

// Whether the view shows the movie's stage, scaled to fit `area` with its
// aspect kept and centred there: the rectangle's colour at its middle and the
// background colour in a corner of the stage.
bool showsMovie(const QImage& image, const QRect& area, const swftest::Movie& movie);

// Waits, up to kPlayMs, until the view shows the movie in `area`.
bool waitForMovie(QWebPage* page, const QRect& area, const swftest::Movie& movie);

} // namespace pagetest
