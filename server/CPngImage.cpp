/*
 * Builds PNG images in memory: qrCode draws a QR symbol from libqrencode with a four-module white
 * margin, each module scaled to a square of pixels, and solid fills a square with one colour. Both
 * hand RGB pixels to encodeRgb, which prefixes each row with filter byte 0, deflates them with
 * zlib and wraps them after the PNG signature in IHDR, IDAT and IEND chunks. An empty string means
 * encoding failed.
 */
#include "CPngImage.h"

#include <qrencode.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace asrv {

namespace png {

namespace {

// Big-endian, most significant byte first, as PNG stores chunk lengths and header fields.
void put32(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

// The chunk's CRC covers its type and data but not its length.
void chunk(std::string& out, const char* type, const std::string& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// rows: width × height RGB pixels, 3 bytes each.
std::string encodeRgb(int width, int height, const std::vector<std::uint8_t>& pixels)
{
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0'); // no filter
        raw.append(reinterpret_cast<const char*>(&pixels[static_cast<std::size_t>(y) * width * 3]),
                   static_cast<std::size_t>(width) * 3);
    }
    // compressBound is the worst case, so compress2 has room; it then sets packedSize to the real
    // length, which the resize below trims to.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_SPEED) != Z_OK) {
        return {};
    }
    packed.resize(packedSize);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, no filter, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

} // namespace

std::string qrCode(const std::string& text, int scale)
{
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!code) {
        return {};
    }
    const int quiet = 4;
    // A 21-module symbol with the margin gives 29 modules; at scale 4 that is 116 pixels per side.
    const int modules = code->width + 2 * quiet;
    const int size = modules * scale;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 3, 0xFF);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only bit 0 of each libqrencode byte marks a dark module; the other bits are ignored.
            if (!(code->data[y * code->width + x] & 1)) {
                continue;
            }
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    // Pixel row (y + quiet) * scale + dy, column (x + quiet) * scale + dx, three
                    // bytes per pixel.
                    const std::size_t at = (static_cast<std::size_t>((y + quiet) * scale + dy) * size +
                                            (x + quiet) * scale + dx) *
                                           3;
                    pixels[at] = pixels[at + 1] = pixels[at + 2] = 0;
                }
            }
        }
    }
    QRcode_free(code);
    return encodeRgb(size, size, pixels);
}

std::string solid(int size, unsigned rgb)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 3);
    // rgb is read as 0xRRGGBB: 0x336699 gives bytes 0x33, 0x66, 0x99.
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = static_cast<std::uint8_t>(rgb >> 16);
        pixels[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
        pixels[i + 2] = static_cast<std::uint8_t>(rgb);
    }
    return encodeRgb(size, size, pixels);
}

} // namespace png

} // namespace asrv
