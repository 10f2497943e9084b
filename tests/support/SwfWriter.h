#pragma once

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

class QImage;

// Small SWF files for tests, written from scratch: the header, a background
// colour, one rectangle (DefineShape placed by PlaceObject2), one frame.
namespace swftest {

struct Movie
{
    // The stage in pixels, and the rectangle on it.
    QSize stage{400, 300};
    QColor background{0x20, 0x60, 0xc0};
    QRect rectangle{100, 75, 200, 150};
    QColor fill{0xe0, 0x40, 0x30};
    // "CWS": the body after the 8-byte header zlib-compressed; "FWS" as is.
    bool compressed = false;
};

QByteArray swf(const Movie& movie);

// A CWS file whose compressed body breaks off in the middle.
QByteArray damaged(const Movie& movie);

bool writeFile(const QString& path, const QByteArray& bytes);

// Finding a movie's colours in a picture of the screen or a view: whether
// two colours differ by at most `tolerance` in each channel, and how many of
// the picture's pixels are near `colour`, counted on every other pixel of
// every other row (a quarter of them).
bool near(const QColor& a, const QColor& b, int tolerance);
int sampledPixels(const QImage& image, const QColor& colour, int tolerance);

} // namespace swftest
