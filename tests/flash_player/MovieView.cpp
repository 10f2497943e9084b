/*
 * Checks whether a web page's view shows a test movie. grabView takes a snapshot of the page's
 * browser widget. showsMovie samples two stage points, mapped into an area of that snapshot, and
 * compares their colours with the movie's. waitForMovie repeats the two until they match or
 * kPlayMs runs out.
 */
#include "MovieView.h"

#include "QBrowserHandler.h"
#include "QWebPage.h"

#include "SwfWriter.h"

#include <QTest>
#include <QWebEngineView>

namespace pagetest {

namespace {

// How far a colour of the view may be from the movie's.
constexpr int kColourTolerance = 24;

} // namespace

QImage grabView(QWebPage* page)
{
    QWebEngineView* view = page->handler()->getBrowser();
    return view ? view->grab().toImage() : QImage();
}

bool showsMovie(const QImage& image, const QRect& area, const swftest::Movie& movie)
{
    if (image.isNull()) {
        return false;
    }
    // The stage is scaled to fit the area with its aspect kept and centred there: for an area of
    // 400x300 at 0,0 and a 200x100 stage, the scale is min(2, 3) = 2 and the origin is (0, 50).
    const double scale =
        qMin(double(area.width()) / movie.stage.width(), double(area.height()) / movie.stage.height());
    const QPointF origin(area.x() + (area.width() - movie.stage.width() * scale) / 2,
                         area.y() + (area.height() - movie.stage.height() * scale) / 2);
    const auto at = [&](const QPointF& stagePoint) {
        const QPoint p = (origin + stagePoint * scale).toPoint();
        // A point outside the snapshot gives an invalid QColor instead of reading out of range.
        return image.rect().contains(p) ? image.pixelColor(p) : QColor();
    };
    // The background sample lies at half the rectangle's left and top offsets, between the stage
    // corner and the rectangle.
    return swftest::near(at(QRectF(movie.rectangle).center()), movie.fill, kColourTolerance) &&
           swftest::near(at(QPointF(movie.rectangle.left() / 2.0, movie.rectangle.top() / 2.0)),
                         movie.background, kColourTolerance);
}

bool waitForMovie(QWebPage* page, const QRect& area, const swftest::Movie& movie)
{
    // A new snapshot is taken on each poll. Without a browser it is null, so the poll reads false.
    return QTest::qWaitFor([&] { return showsMovie(grabView(page), area, movie); }, kPlayMs);
}

} // namespace pagetest
