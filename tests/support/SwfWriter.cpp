#include "SwfWriter.h"

#include <QFile>
#include <QImage>

#include <cstdlib>
#include <vector>

namespace swftest {

namespace {

constexpr int kTwips = 20;
constexpr int kVersion = 10;

// Bit fields as SWF packs them: most significant bit first, a record ending
// on a byte boundary.
class BitWriter
{
public:
    void bits(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_current = quint8((m_current << 1) | ((value >> i) & 1));
            if (++m_used == 8) {
                flush();
            }
        }
    }
    void signedBits(qint32 value, int count) { bits(quint32(value) & ((1u << count) - 1), count); }
    QByteArray bytes()
    {
        if (m_used > 0) {
            m_current = quint8(m_current << (8 - m_used));
            flush();
        }
        return m_bytes;
    }

private:
    void flush()
    {
        m_bytes.append(char(m_current));
        m_current = 0;
        m_used = 0;
    }

    QByteArray m_bytes;
    quint8 m_current = 0;
    int m_used = 0;
};

// Bits a signed field needs for every value.
int signedWidth(const std::vector<qint32>& values)
{
    int width = 1;
    for (qint32 value : values) {
        while (value < -(1 << (width - 1)) || value >= (1 << (width - 1))) {
            ++width;
        }
    }
    return width;
}

QByteArray u16(quint16 value)
{
    return QByteArray(1, char(value & 0xff)) + char(value >> 8);
}

QByteArray u32(quint32 value)
{
    return u16(quint16(value & 0xffff)) + u16(quint16(value >> 16));
}

QByteArray rgb(const QColor& colour)
{
    return QByteArray(1, char(colour.red())) + char(colour.green()) + char(colour.blue());
}

QByteArray rect(const QRect& pixels)
{
    const std::vector<qint32> values{pixels.left() * kTwips, (pixels.left() + pixels.width()) * kTwips,
                                     pixels.top() * kTwips, (pixels.top() + pixels.height()) * kTwips};
    const int width = signedWidth(values);
    BitWriter writer;
    writer.bits(quint32(width), 5);
    for (qint32 value : values) {
        writer.signedBits(value, width);
    }
    return writer.bytes();
}

QByteArray tag(int code, const QByteArray& body)
{
    if (body.size() < 0x3f) {
        return u16(quint16(code << 6 | body.size())) + body;
    }
    return u16(quint16(code << 6 | 0x3f)) + u32(quint32(body.size())) + body;
}

QByteArray defineShape(const QRect& pixels, const QColor& fill)
{
    QByteArray body = u16(1) + rect(pixels);
    body += QByteArray(1, 1) + char(0x00) + rgb(fill); // one solid fill style
    body += QByteArray(1, 0);                          // no line style
    BitWriter shape;
    shape.bits(1, 4); // fill style index bits
    shape.bits(0, 4); // line style index bits
    const qint32 x = pixels.left() * kTwips;
    const qint32 y = pixels.top() * kTwips;
    const qint32 w = pixels.width() * kTwips;
    const qint32 h = pixels.height() * kTwips;
    // Style change: move to the top left corner, fill style 1 on the right.
    shape.bits(0, 1);
    shape.bits(0b00101, 5);
    const int moveWidth = signedWidth({x, y});
    shape.bits(quint32(moveWidth), 5);
    shape.signedBits(x, moveWidth);
    shape.signedBits(y, moveWidth);
    shape.bits(1, 1);
    // Four straight edges round the rectangle, clockwise.
    const struct
    {
        bool vertical;
        qint32 delta;
    } edges[] = {{false, w}, {true, h}, {false, -w}, {true, -h}};
    for (const auto& edge : edges) {
        const int width = signedWidth({edge.delta});
        shape.bits(1, 1); // edge record
        shape.bits(1, 1); // straight
        shape.bits(quint32(width - 2), 4);
        shape.bits(0, 1); // not a general line
        shape.bits(edge.vertical ? 1 : 0, 1);
        shape.signedBits(edge.delta, width);
    }
    shape.bits(0, 6); // end of shape
    return tag(2, body + shape.bytes());
}

QByteArray placeObject()
{
    // Character 1 at depth 1 with the identity matrix.
    return tag(26, QByteArray(1, 0x06) + u16(1) + u16(1) + QByteArray(1, 0x00));
}

} // namespace

QByteArray swf(const Movie& movie)
{
    QByteArray body = rect(QRect(QPoint(0, 0), movie.stage));
    body += u16(24 << 8);    // frames per second, 8.8 fixed point
    body += u16(1);          // frame count
    body += tag(69, u32(0)); // file attributes: ActionScript 1 and 2, no network
    body += tag(9, rgb(movie.background));
    body += defineShape(movie.rectangle, movie.fill);
    body += placeObject();
    body += tag(1, QByteArray());
    body += tag(0, QByteArray());
    const quint32 length = quint32(8 + body.size());
    QByteArray header = QByteArray(movie.compressed ? "CWS" : "FWS") + char(kVersion) + u32(length);
    if (movie.compressed) {
        // qCompress puts the length in front of the zlib stream.
        return header + qCompress(body).mid(4);
    }
    return header + body;
}

QByteArray damaged(const Movie& movie)
{
    Movie compressed = movie;
    compressed.compressed = true;
    const QByteArray whole = swf(compressed);
    return whole.left(8 + (whole.size() - 8) / 2);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

int sampledPixels(const QImage& image, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (near(image.pixelColor(x, y), colour, tolerance)) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace swftest
