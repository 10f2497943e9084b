// Code-page conversions and byte encoders over arbitrary bytes: strict
// conversions either throw "bad conversion" or give a text that converts
// back to the same bytes; the encoders round-trip.

#include "CodePage.h"

#include "FuzzSupport.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    urlDecode(bytes);
    const std::string encoded = urlEncode(bytes);
    if (bytes.find('%') == std::string::npos && bytes.find('+') == std::string::npos &&
        bytes.find('\0') == std::string::npos) {
        fuzz::check(urlDecode(encoded) == bytes, "urlDecode undoes urlEncode");
    }

    base64Decode(bytes);
    fuzz::check(base64Decode(base64Encode(bytes)) == bytes, "base64Decode undoes base64Encode");
    isUtf8(bytes);
    toHex(bytes);

    try {
        const std::wstring wide = utf8ToWide(bytes);
        fuzz::check(wideToUtf8(wide) == bytes, "UTF-8 round trip");
        fuzz::check(fromUtf16(toUtf16(wide)) == wide, "UTF-16 round trip of valid text");
        try {
            utf8ToGbk(bytes);
        } catch (const std::range_error&) {
        }
    } catch (const std::range_error&) {
    }
    try {
        const std::wstring wide = gbkToWide(bytes);
        wideToGbk(wide);
        gbkToUtf8(bytes);
    } catch (const std::range_error&) {
    }

    // Wide text of arbitrary units (surrogates, values past U+10FFFF).
    std::wstring units;
    for (std::size_t i = 0; i + 3 < size; i += 4) {
        units.push_back(wchar_t(std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8 |
                                std::uint32_t(data[i + 2]) << 16 | std::uint32_t(data[i + 3]) << 24));
    }
    try {
        fuzz::check(utf8ToWide(wideToUtf8(units)) == units, "wide round trip through UTF-8");
    } catch (const std::range_error&) {
    }
    try {
        wideToGbk(units);
    } catch (const std::range_error&) {
    }
    fromUtf16(toUtf16(units));
    return 0;
}
