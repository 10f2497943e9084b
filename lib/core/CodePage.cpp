/*
 * Converts text between GBK, UTF-8, UTF-16 and wide strings, and encodes bytes as Base64, hex and
 * URL escapes. GBK goes through iconv by way of a scoped converter opened for each call. The UTF-8
 * and UTF-16 codecs are written out here over code points held in wchar_t. gbkToUtf8 and utf8ToGbk
 * pass through the wide form, so each fails if either half fails. Strict failures all go through
 * badConversion, which throws std::range_error, while the UTF-16 pair, the encoders and the URL
 * functions never call it.
 */
#include "CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace {

// The single failure path for the strict conversions, so callers catch one exception type with one
// message.
[[noreturn]] void badConversion()
{
    throw std::range_error("bad conversion");
}

// One converter per call (iconv descriptors are not thread-safe), closed on
// every exit path.
class IconvConverter
{
public:
    IconvConverter(const char* to, const char* from) : m_cd(::iconv_open(to, from))
    {
        // iconv_open reports an unknown or unsupported pair of encodings as (iconv_t)-1, not null.
        // Throwing here means the destructor never runs on that value.
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            badConversion();
        }
    }
    ~IconvConverter() { ::iconv_close(m_cd); }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // Converts all bytes; any sequence the target cannot hold exactly, and
    // input that ends inside a sequence, fails the whole call.
    std::string convert(const char* data, std::size_t size)
    {
        std::string out;
        if (size == 0) {
            return out;
        }
        // The first guess is twice the input plus slack; 10 GBK bytes, for example, start with a
        // 36-byte buffer. It grows only on E2BIG.
        out.resize(size * 2 + 16);
        // POSIX iconv takes char** for its input, but the bytes are only read.
        char* in = const_cast<char*>(data);
        std::size_t inLeft = size;
        std::size_t used = 0;
        for (;;) {
            char* outPtr = out.data() + used;
            std::size_t outLeft = out.size() - used;
            // iconv moves in and outPtr forward and lowers inLeft and outLeft by what it handled,
            // so the next pass resumes where this one stopped.
            const std::size_t result = ::iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            // The count is kept as an offset because the resize below may move the buffer, which
            // would leave outPtr pointing at the old one.
            used = out.size() - outLeft;
            // On success iconv returns the number of conversions that were not reversible;
            // anything but zero is treated as failure.
            if (result != static_cast<std::size_t>(-1)) {
                if (result != 0) {
                    // A non-reversible conversion stood in a substitute.
                    badConversion();
                }
                break;
            }
            // E2BIG only means the output buffer filled. EILSEQ (an invalid sequence) and EINVAL
            // (input ending inside a sequence) fail the call.
            if (errno != E2BIG) {
                badConversion();
            }
            // Doubling keeps the bytes written so far; the output pointer is rebuilt from used at
            // the top of the loop.
            out.resize(out.size() * 2);
        }
        // Drops the unused slack at the end of the buffer.
        out.resize(used);
        return out;
    }

private:
    // Owned descriptor, closed exactly once by the destructor; copying is deleted so two objects
    // never close the same one.
    iconv_t m_cd;
};

// UTF-16 surrogate halves, which are not code points of their own.
bool isSurrogate(std::uint32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64Alphabet. '=' and every other character give -1, which base64Decode takes as
// the end of the data.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Returns -1 for a non-hex character; urlEncode uses this to spot existing escapes and urlDecode
// to read them.
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isCSpace(unsigned char c)
{
    // The C locale's isspace set: the space plus tab, line feed, vertical tab, form feed and
    // carriage return, which sit together from '\t' to '\r'.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::wstring gbkToWide(const std::string& gbk)
{
    // The WCHAR_T target writes native wchar_t units as raw bytes, which are then copied into the
    // wide string.
    const std::string raw = IconvConverter("WCHAR_T", "GBK").convert(gbk.data(), gbk.size());
    // Number of whole wchar_t units in the converted bytes.
    std::wstring out(raw.size() / sizeof(wchar_t), L'\0');
    std::copy(raw.begin(), raw.end(), reinterpret_cast<char*>(out.data()));
    return out;
}

std::string wideToGbk(const std::wstring& wide)
{
    // Hands the wide buffer to iconv as its raw bytes.
    return IconvConverter("GBK", "WCHAR_T")
        .convert(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

std::wstring utf8ToWide(const std::string& utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        int more;
        std::uint32_t minimum;
        // ASCII passes straight through as a single unit.
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            cp = lead & 0x1F;
            more = 1;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F;
            more = 2;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            cp = lead & 0x07;
            more = 3;
            minimum = 0x10000;
        } else {
            badConversion();
        }
        // Counts the bytes after the lead. It is written as a subtraction so it cannot overflow.
        // For example, "E2 82" at the end leaves one byte where two are needed.
        if (size - i - 1 < static_cast<std::size_t>(more)) {
            badConversion();
        }
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) {
                badConversion();
            }
            // Each continuation byte adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0 but uses two bytes, so it throws.
        // F4 90 80 80 gives 0x110000, which is above the range, and ED A0 80 gives the surrogate
        // 0xD800.
        if (cp < minimum || cp > 0x10FFFF || isSurrogate(cp)) {
            badConversion();
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += more + 1;
    }
    return out;
}

std::string wideToUtf8(const std::wstring& wide)
{
    std::string out;
    out.reserve(wide.size());
    for (wchar_t unit : wide) {
        // Casting through uint32_t turns a negative wchar_t into a huge value, which the last
        // branch rejects.
        const auto cp = static_cast<std::uint32_t>(unit);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            if (isSurrogate(cp)) {
                badConversion();
            }
            // Three-byte form: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            badConversion();
        }
    }
    return out;
}

std::string gbkToUtf8(const std::string& gbk)
{
    return wideToUtf8(gbkToWide(gbk));
}

std::string utf8ToGbk(const std::string& utf8)
{
    return wideToGbk(utf8ToWide(utf8));
}

std::u16string toUtf16(const std::wstring& wide)
{
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t unit : wide) {
        const auto cp = static_cast<std::uint32_t>(unit);
        if (cp < 0x10000) {
            // A lone surrogate in the wide text becomes U+FFFD rather than failing, so the output
            // is always well-formed UTF-16.
            out.push_back(isSurrogate(cp) ? u'\uFFFD' : static_cast<char16_t>(cp));
        } else if (cp <= 0x10FFFF) {
            // U+1F600 gives v = 0xF600, a high half of 0xD83D and a low half of 0xDE00.
            const std::uint32_t v = cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(u'\uFFFD');
        }
    }
    return out;
}

std::wstring fromUtf16(const std::u16string& utf16)
{
    std::wstring out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const std::uint32_t unit = utf16[i];
        // A high surrogate pairs only when a low one follows at once; otherwise each half falls
        // through to the branches below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00)));
            // Skips the low half that was just consumed.
            ++i;
        } else if (isSurrogate(unit)) {
            out.push_back(L'\uFFFD');
        } else {
            out.push_back(static_cast<wchar_t>(unit));
        }
    }
    return out;
}

bool isUtf8(const std::string& bytes)
{
    // Number of continuation bytes still expected after the last lead byte.
    int owed = 0;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (owed > 0) {
            if (c < 0x80 || c > 0xBF) {
                return false;
            }
            --owed;
        } else if (c < 0x80) {
            continue;
        } else if (c <= 0xBF) {
            return false;
        } else if (c <= 0xDF) {
            owed = 1;
        } else if (c <= 0xEF) {
            owed = 2;
        } else if (c <= 0xF7) {
            owed = 3;
        } else if (c <= 0xFB || c >= 0xFE) {
            owed = 4;
        } else {
            owed = 5;
        }
    }
    // A text that ends inside a sequence still owes bytes and fails.
    return owed == 0;
}

std::string base64Encode(const char* data, int length)
{
    std::string out;
    if (!data || length <= 0) {
        return out;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // Every three bytes become four characters, rounded up: 5 bytes reserve 8.
    out.reserve((static_cast<std::size_t>(length) + 2) / 3 * 4);
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes packed into 24 bits, read out as four 6-bit indexes.
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        out.push_back(kBase64Alphabet[group & 0x3F]);
    }
    const int rest = length - i;
    // A tail of one byte gives two characters and "==": "M" becomes "TQ==". A tail of two gives
    // three characters and "=": "Ma" becomes "TWE=".
    if (rest == 1) {
        const std::uint32_t group = bytes[i] << 16;
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        out.push_back('=');
    }
    return out;
}

std::string base64Encode(const std::string& bytes)
{
    return base64Encode(bytes.data(), static_cast<int>(bytes.size()));
}

std::string base64Decode(const std::string& text)
{
    std::string out;
    // Room for the full groups plus the at most two bytes of a partial one.
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (char ch : text) {
        const int value = base64Value(static_cast<unsigned char>(ch));
        if (value < 0) {
            break;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<char>((group >> 16) & 0xFF));
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
            out.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits, and the top 8 make one byte: "TQ" gives 0x4D0, which
    // shifted right by 4 is 'M'. A single leftover character holds only 6 bits and is dropped.
    if (count == 2) {
        out.push_back(static_cast<char>((group >> 4) & 0xFF));
    } else if (count == 3) {
        out.push_back(static_cast<char>((group >> 10) & 0xFF));
        out.push_back(static_cast<char>((group >> 2) & 0xFF));
    }
    return out;
}

std::string toHex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // High nibble first: 0xA5 becomes "a5".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

std::string urlEncode(const std::string& text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Like the C string the function has always taken, the text ends at its
    // first zero byte.
    const char* p = text.c_str();
    while (*p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
            ++p;
        } else if (c == '%' && hexValue(static_cast<unsigned char>(p[1])) >= 0 &&
                   hexValue(static_cast<unsigned char>(p[2])) >= 0) {
            // An existing escape stays as it is (texts are often encoded
            // twice on their way); a bare '%' is data and gets escaped, or
            // outside text could smuggle in its own escapes.
            out.append(p, 3);
            // Both digits were checked first. p[2] is read only when p[1] is a hex digit, so a '%'
            // just before the terminator reads no further.
            p += 3;
        } else {
            // Any other byte is escaped in upper-case hex: a space becomes "%20" and a lone '%'
            // becomes "%25".
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
            ++p;
        }
    }
    return out;
}

std::string urlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = text[i];
        // Form encoding writes spaces as '+'.
        if (c == '+') {
            out.push_back(' ');
            ++i;
        } else if (c == '%') {
            // The (up to) two characters after '%' are read as "%x" reads
            // them: blanks, a sign, then hex digits up to the first other one.
            const std::size_t end = std::min(size, i + 3);
            std::size_t k = i + 1;
            // end caps the scan at the two characters after '%', so skipped blanks use up that
            // allowance: "% 4" still gives 0x04.
            while (k < end && isCSpace(static_cast<unsigned char>(text[k]))) {
                ++k;
            }
            bool negative = false;
            if (k < end && (text[k] == '+' || text[k] == '-')) {
                negative = text[k] == '-';
                ++k;
            }
            int value = 0;
            bool any = false;
            // At most two digits can be read, so value stays below 256.
            for (; k < end && hexValue(static_cast<unsigned char>(text[k])) >= 0; ++k) {
                value = value * 16 + hexValue(static_cast<unsigned char>(text[k]));
                any = true;
            }
            if (any) {
                // The sign applies before masking: "%-1" gives 0xFF.
                out.push_back(static_cast<char>((negative ? -value : value) & 0xFF));
            } else {
                // For example, "%zz" yields kUrlDecodeBadEscape.
                out.push_back(kUrlDecodeBadEscape);
            }
            // Both characters are skipped even when fewer were read: "%4z" gives 0x04 and drops
            // the 'z'.
            i = end;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}
