#pragma once

// PNG pictures the server draws itself: QR codes of login tickets and the
// default avatar.

#include <string>

namespace asrv {

namespace png {

// A QR code (error correction M) of text, each module scale × scale pixels
// with a four-module quiet zone; empty when the text does not fit.
std::string qrCode(const std::string& text, int scale = 6);

// A size × size picture filled with one colour (0xRRGGBB).
std::string solid(int size, unsigned rgb);

} // namespace png

} // namespace asrv
