/*
 * Implements the header's string twins over std::string and std::wstring with templates in an
 * anonymous namespace, so each pair of public functions shares one body. printf-style calls first
 * pass their format through translateFormat, which rewrites Windows length marks and the meaning
 * of %s/%S into glibc's, and then format while a FixedLocaleScope object is alive. Number parsing
 * uses the _l functions with fixedLocale(), a locale object owned by a static holder that is built
 * before and destroyed after the module's other static objects, so parsing never follows the
 * process's C locale.
 */
#include "StringUtil.h"

#include "FixedLocale.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

// Compares against '0'..'9' directly, so the answer does not depend on any locale and works for
// char and wchar_t alike.
template <typename Char> bool isFormatDigit(Char c)
{
    return c >= '0' && c <= '9';
}

// Rewrites one format string from the Windows printf dialect to glibc's.
// Windows decides the meaning of an unmarked %s/%c by the width of the
// function (wide printf: wide argument) and of %S/%C the other way round;
// glibc always reads them as narrow/wide. Explicit h/l/w marks mean narrow or
// wide in both. I64, I32 and I are Windows length marks.
template <typename Char> std::basic_string<Char> translateFormat(const Char* format, bool wideFunction)
{
    std::basic_string<Char> out;
    if (!format) {
        return out;
    }
    const Char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        out += *p++;
        // A doubled '%' is a literal percent sign; copying both units here keeps the second one
        // from being read as the start of a new directive.
        if (*p == '%') {
            out += *p++;
            continue;
        }
        // Flags, width and precision (digits or '*') are copied unchanged, since both dialects
        // spell them alike.
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'') {
            out += *p++;
        }
        if (*p == '*') {
            out += *p++;
        } else {
            while (isFormatDigit(*p)) {
                out += *p++;
            }
        }
        if (*p == '.') {
            out += *p++;
            if (*p == '*') {
                out += *p++;
            } else {
                while (isFormatDigit(*p)) {
                    out += *p++;
                }
            }
        }
        // Length mark: 'n' none, 'h' narrow, 'w' wide, anything else is copied.
        char mark = 'n';
        std::basic_string<Char> length;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            length = {Char('l'), Char('l')};
            p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            p += 3;
        } else if (p[0] == 'I') {
            length = {Char('z')};
            p += 1;
        } else if (p[0] == 'h' && p[1] == 'h') {
            length = {Char('h'), Char('h')};
            p += 2;
        } else if (p[0] == 'l' && p[1] == 'l') {
            length = {Char('l'), Char('l')};
            p += 2;
        } else if (p[0] == 'h') {
            mark = 'h';
            length = {Char('h')};
            p += 1;
        } else if (p[0] == 'l' || p[0] == 'w') {
            mark = 'w';
            length = {Char('l')};
            p += 1;
        } else if (p[0] == 'L' || p[0] == 'q' || p[0] == 'j' || p[0] == 'z' || p[0] == 't') {
            length = {*p};
            p += 1;
        }
        const Char conversion = *p;
        // For strings and characters the length mark is replaced: an 'l' is written only for a
        // wide argument, then lower-case s or c. Without h or w, the case and the function's width
        // decide: in a wide function "%s" gives "%ls" and "%S" gives "%s"; in a narrow one "%s"
        // stays and "%S" gives "%ls".
        if (conversion == 's' || conversion == 'S' || conversion == 'c' || conversion == 'C') {
            bool wideArgument;
            if (mark == 'h') {
                wideArgument = false;
            } else if (mark == 'w') {
                wideArgument = true;
            } else {
                const bool upper = conversion == 'S' || conversion == 'C';
                wideArgument = wideFunction != upper;
            }
            if (wideArgument) {
                out += Char('l');
            }
            out += (conversion == 's' || conversion == 'S') ? Char('s') : Char('c');
            ++p;
            continue;
        }
        // Other conversions keep their translated length mark. A format that ends right after '%'
        // or its modifiers leaves conversion at the terminator; the terminator is not copied and
        // the loop then ends.
        out += length;
        if (conversion) {
            out += *p++;
        }
    }
    return out;
}

template <typename Char> Char asciiUpper(Char c)
{
    return (c >= 'a' && c <= 'z') ? Char(c - 'a' + 'A') : c;
}

template <typename Char> Char asciiLower(Char c)
{
    return (c >= 'A' && c <= 'Z') ? Char(c - 'A' + 'a') : c;
}

// Each unit is cast to Unit before comparing, so a byte 0xE4 sorts after 'z' even where char is
// signed. With a common prefix, length decides: "ab" comes before "abc".
template <typename Unit, typename String> int compareUnits(const String& a, const String& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const Unit x = static_cast<Unit>(a[i]);
        const Unit y = static_cast<Unit>(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

template <typename String> String upperCopy(const String& text)
{
    String out(text);
    for (auto& c : out) {
        c = asciiUpper(c);
    }
    return out;
}

template <typename String> String lowerCopy(const String& text)
{
    String out(text);
    for (auto& c : out) {
        c = asciiLower(c);
    }
    return out;
}

// Case folding upper-cases copies of both texts, so comparing "_" with "a" while ignoring case
// gives 1: 'a' becomes 'A' (0x41), which is below '_' (0x5F).
template <typename Unit, typename String> int compareImpl(const String& a, const String& b, bool ignoreCase)
{
    if (ignoreCase) {
        return compareUnits<Unit>(upperCopy(a), upperCopy(b));
    }
    return compareUnits<Unit>(a, b);
}

// An n below zero, or longer than either string, gives -1 before anything is compared, so ("ab",
// "ab", 3) gives -1; an n of 0 compares two empty prefixes and gives 0.
template <typename Unit, typename String>
int compareNImpl(const String& a, const String& b, int n, bool ignoreCase)
{
    if (n < 0 || a.size() < static_cast<std::size_t>(n) || b.size() < static_cast<std::size_t>(n)) {
        return -1;
    }
    return compareImpl<Unit>(a.substr(0, n), b.substr(0, n), ignoreCase);
}

// ASCII folding never changes length, so a position found in the upper-cased copy is also an index
// into the original text. The size_t position is narrowed to int.
template <typename String> int findImpl(const String& text, const String& part, bool ignoreCase)
{
    const auto pos = ignoreCase ? upperCopy(text).find(upperCopy(part)) : text.find(part);
    return pos == String::npos ? -1 : static_cast<int>(pos);
}

// A suffix longer than the text is rejected first, so the offset cannot wrap below zero. After
// that, ("Report.TXT", ".txt") compares its last four units upper-cased and gives true.
template <typename String> bool endsWithImpl(const String& text, const String& suffix)
{
    if (suffix.size() > text.size()) {
        return false;
    }
    const std::size_t offset = text.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (asciiUpper(text[offset + i]) != asciiUpper(suffix[i])) {
            return false;
        }
    }
    return true;
}

template <typename String> void trimLeftImpl(String& text)
{
    // Only the space character counts as blank. A text made only of spaces gives npos, and the
    // whole text is erased.
    const auto first = text.find_first_not_of(typename String::value_type(' '));
    text.erase(0, first == String::npos ? text.size() : first);
}

template <typename String> void trimRightImpl(String& text)
{
    // erase(last + 1) keeps everything up to and including the last non-space unit, so "  a  "
    // becomes "  a"; when there is no such unit, erase(0) empties the text.
    const auto last = text.find_last_not_of(typename String::value_type(' '));
    text.erase(last == String::npos ? 0 : last + 1);
}

template <typename String>
std::vector<String> splitImpl(const String& text, typename String::value_type delimiter)
{
    std::vector<String> pieces;
    // std::getline stops at each delimiter and fails only when nothing is left to read. That is
    // why a trailing delimiter adds no final empty piece, while two adjacent delimiters add one.
    std::basic_istringstream<typename String::value_type> stream(text);
    String piece;
    while (std::getline(stream, piece, delimiter)) {
        pieces.push_back(piece);
    }
    return pieces;
}

template <typename String> std::vector<String> splitRegexImpl(const String& text, const String& pattern)
{
    using Char = typename String::value_type;
    // The pattern is compiled anew on each call. The submatch index -1 below makes
    // regex_token_iterator yield the text between matches instead of the matches themselves.
    const std::basic_regex<Char> expression(pattern, std::regex_constants::ECMAScript);
    using Iterator = std::regex_token_iterator<typename String::const_iterator>;
    std::vector<String> pieces;
    for (Iterator it(text.begin(), text.end(), expression, -1), end; it != end; ++it) {
        pieces.push_back(it->matched ? it->str() : String());
    }
    return pieces;
}

// After each replacement the search resumes just past the inserted text, so the inserted text is
// never searched: replacing "a" by "aa" in "aa" gives "aaaa". The loop also ends at once when
// nothing follows the inserted text.
template <typename String> String replaceImpl(String& text, const String& search, const String& replacement)
{
    if (search.empty()) {
        return text;
    }
    auto pos = text.find(search);
    while (pos != String::npos) {
        text.replace(pos, search.size(), replacement);
        pos += replacement.size();
        if (pos >= text.size()) {
            break;
        }
        pos = text.find(search, pos);
    }
    return text;
}

// The arithmetic runs in uint32_t, so wrap-around is defined; "AB" gives 65 * 131 + 66 = 8581.
template <typename Units> int hashUnits(const Units& units)
{
    std::uint32_t h = 0;
    for (auto c : units) {
        h = h * 131u + static_cast<std::uint32_t>(c);
    }
    return static_cast<int>(h);
}

// Where long is wider than int, an out-of-range strtol result is held at the int limits:
// "3000000000" gives 2147483647.
int clampToInt(long value)
{
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

} // namespace

namespace {

// Owns the locale for the module's whole life. It is made before every other
// static object of the module and so freed after all of them: their
// destructors (the logger's last lines among them) still format numbers.
class FixedLocaleHolder
{
public:
    FixedLocaleHolder() : m_locale(create()) {}
    ~FixedLocaleHolder()
    {
        if (m_locale) {
            ::freelocale(m_locale);
        }
    }
    FixedLocaleHolder(const FixedLocaleHolder&) = delete;
    FixedLocaleHolder& operator=(const FixedLocaleHolder&) = delete;

    locale_t get() const { return m_locale; }

private:
    // Prefers a C locale with UTF-8 as its character set, under either spelling the system may
    // install, and falls back to plain "C". If even that fails, newlocale gives a null locale_t,
    // which the destructor skips.
    static locale_t create()
    {
        for (const char* name : {"C.UTF-8", "C.utf8"}) {
            if (locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr)) {
                return l;
            }
        }
        return ::newlocale(LC_ALL_MASK, "C", nullptr);
    }

    locale_t m_locale;
};

// init_priority(101) is the earliest priority GCC accepts for user code. The holder is therefore
// constructed before statics with a later priority or none, and destroyed after them.
FixedLocaleHolder fixedLocaleHolder __attribute__((init_priority(101)));

} // namespace

// Returns the same locale_t on every call; the holder owns it, so callers must not free it.
locale_t fixedLocale()
{
    return fixedLocaleHolder.get();
}

std::string toLower(const std::string& text)
{
    return lowerCopy(text);
}

std::wstring toLower(const std::wstring& text)
{
    return lowerCopy(text);
}

std::string toUpper(const std::string& text)
{
    return upperCopy(text);
}

std::wstring toUpper(const std::wstring& text)
{
    return upperCopy(text);
}

int compareString(const std::string& a, const std::string& b, bool ignoreCase)
{
    return compareImpl<unsigned char>(a, b, ignoreCase);
}

int compareString(const std::wstring& a, const std::wstring& b, bool ignoreCase)
{
    return compareImpl<std::uint32_t>(a, b, ignoreCase);
}

int compareStringN(const std::string& a, const std::string& b, int n, bool ignoreCase)
{
    return compareNImpl<unsigned char>(a, b, n, ignoreCase);
}

int compareStringN(const std::wstring& a, const std::wstring& b, int n, bool ignoreCase)
{
    return compareNImpl<std::uint32_t>(a, b, n, ignoreCase);
}

int findString(const std::string& text, const std::string& part, bool ignoreCase)
{
    return findImpl(text, part, ignoreCase);
}

int findString(const std::wstring& text, const std::wstring& part, bool ignoreCase)
{
    return findImpl(text, part, ignoreCase);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return endsWithImpl(text, suffix);
}

bool endsWith(const std::wstring& text, const std::wstring& suffix)
{
    return endsWithImpl(text, suffix);
}

// Formats in two passes: a vsnprintf with a null buffer measures the length without the
// terminator, then a buffer of length + 1 receives the text. Each pass reads its own va_copy,
// because a va_list can be read only once. Example: "%d" with 42 measures 2, allocates 3 and
// resizes to 2.
std::string formatStringV(const char* format, va_list args)
{
    if (!format) {
        return {};
    }
    const std::string translated = translateFormat(format, false);
    // The scope object lives until the function returns, so it covers both vsnprintf calls.
    FixedLocaleScope scope;
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, translated.c_str(), measure);
    va_end(measure);
    if (length < 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    va_list write;
    va_copy(write, args);
    const int written = std::vsnprintf(out.data(), out.size(), translated.c_str(), write);
    va_end(write);
    if (written < 0) {
        return {};
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string formatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = formatStringV(format, args);
    va_end(args);
    return out;
}

std::wstring formatWide(const wchar_t* format, va_list args)
{
    if (!format) {
        return {};
    }
    // Translated as a wide function, so an unmarked %s expects a wide string.
    const std::wstring translated = translateFormat(format, true);
    FixedLocaleScope scope;
    // Most texts (log lines) fit a small buffer; vswprintf answers -1 both for
    // a text that does not fit and for a real failure, so only then does the
    // text go into a memory stream whose buffer grows as needed, where a
    // negative count is a real formatting failure.
    {
        wchar_t small[512];
        va_list copy;
        va_copy(copy, args);
        // std::size(small) is 512 wide characters including the terminator, so texts of up to 511
        // characters are returned from here.
        const int written = std::vswprintf(small, std::size(small), translated.c_str(), copy);
        va_end(copy);
        if (written >= 0) {
            return std::wstring(small, static_cast<std::size_t>(written));
        }
    }
    wchar_t* buffer = nullptr;
    std::size_t size = 0;
    // open_wmemstream sets buffer and size only on fflush or fclose, which is why they are read
    // after fclose; size counts wide characters without the terminator. The buffer is allocated by
    // the C library and released with free below, also when formatting failed.
    FILE* stream = ::open_wmemstream(&buffer, &size);
    if (!stream) {
        return {};
    }
    va_list copy;
    va_copy(copy, args);
    const int written = std::vfwprintf(stream, translated.c_str(), copy);
    va_end(copy);
    const bool closed = std::fclose(stream) == 0;
    std::wstring out;
    if (written >= 0 && closed && buffer) {
        out.assign(buffer, size);
    }
    std::free(buffer);
    return out;
}

std::wstring formatString(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring out = formatWide(format, args);
    va_end(args);
    return out;
}

void trimLeft(std::string& text)
{
    trimLeftImpl(text);
}

void trimLeft(std::wstring& text)
{
    trimLeftImpl(text);
}

void trimRight(std::string& text)
{
    trimRightImpl(text);
}

void trimRight(std::wstring& text)
{
    trimRightImpl(text);
}

void trim(std::string& text)
{
    trimLeftImpl(text);
    trimRightImpl(text);
}

void trim(std::wstring& text)
{
    trimLeftImpl(text);
    trimRightImpl(text);
}

std::vector<std::string> split(const std::string& text, char delimiter)
{
    return splitImpl(text, delimiter);
}

std::vector<std::wstring> split(const std::wstring& text, wchar_t delimiter)
{
    return splitImpl(text, delimiter);
}

std::vector<std::string> splitRegex(const std::string& text, const std::string& pattern)
{
    return splitRegexImpl(text, pattern);
}

std::vector<std::wstring> splitRegex(const std::wstring& text, const std::wstring& pattern)
{
    return splitRegexImpl(text, pattern);
}

// The separator goes only between items: {"a", "b"} with "," gives "a,b", and an empty list gives
// "".
std::string joinString(const std::vector<std::string>& items, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += items[i];
    }
    return out;
}

std::string replaceString(std::string& text, const std::string& search, const std::string& replacement)
{
    return replaceImpl(text, search, replacement);
}

std::wstring replaceString(std::wstring& text, const std::wstring& search, const std::wstring& replacement)
{
    return replaceImpl(text, search, replacement);
}

int stringHash(const std::string& text)
{
    std::uint32_t h = 0;
    for (char c : text) {
        // Each byte is read as signed char and sign-extended before widening, so a byte above 0x7F
        // adds its negative value modulo 2^32: 0xC8 adds 0xFFFFFFC8.
        h = h * 131u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    return static_cast<int>(h);
}

int stringHash(const std::wstring& text)
{
    // Hashes the UTF-16 form of the text, not the 32-bit units of the wstring.
    return hashUnits(toUtf16(text));
}

int toInt(const std::string& text)
{
    // An unparsable text gives 0, and anything after the digits is ignored: "12ab" gives 12.
    return clampToInt(::strtol_l(text.c_str(), nullptr, 10, fixedLocale()));
}

int toInt(const std::wstring& text)
{
    return clampToInt(::wcstol_l(text.c_str(), nullptr, 10, fixedLocale()));
}

long long toInt64(const std::string& text)
{
    // No clamp is needed here, because strtoll itself returns LLONG_MAX or LLONG_MIN when the
    // number is out of range.
    return ::strtoll_l(text.c_str(), nullptr, 10, fixedLocale());
}

long long toInt64(const std::wstring& text)
{
    return ::wcstoll_l(text.c_str(), nullptr, 10, fixedLocale());
}

float toFloat(const std::string& text)
{
    // Parsed as a double, then narrowed to float; the fixed locale keeps '.' as the decimal point
    // whatever the process locale is.
    return static_cast<float>(::strtod_l(text.c_str(), nullptr, fixedLocale()));
}

float toFloat(const std::wstring& text)
{
    return static_cast<float>(::wcstod_l(text.c_str(), nullptr, fixedLocale()));
}

std::string toString(int value)
{
    return std::to_string(value);
}

std::string toString(long long value)
{
    return std::to_string(value);
}

std::string toString(unsigned char value)
{
    // Widened to unsigned so the value prints as a number: 65 gives "65".
    return std::to_string(static_cast<unsigned>(value));
}

std::string toString(float value)
{
    // "%f" prints six decimals: 1.5 gives "1.500000".
    return formatString("%f", static_cast<double>(value));
}

std::string toString(double value)
{
    return formatString("%f", value);
}

std::string toString(const char* text)
{
    // A null pointer gives an empty string, because constructing std::string from a null pointer
    // is undefined.
    return text ? std::string(text) : std::string();
}

std::wstring toWString(int value)
{
    return std::to_wstring(value);
}

std::wstring toWString(long long value)
{
    return std::to_wstring(value);
}

std::wstring toWString(unsigned char value)
{
    return std::to_wstring(static_cast<unsigned>(value));
}

std::wstring toWString(float value)
{
    // This call binds to the variadic template in the header, which hands the double to the wide
    // formatString and from there to the va_list formatWide.
    return formatWide(L"%f", static_cast<double>(value));
}

std::wstring toWString(double value)
{
    // The conversion to a whole number is undefined outside the 64-bit
    // range, so such values are held at its ends (NaN counts as 0).
    if (std::isnan(value)) {
        return L"0";
    }
    // As a double, 9223372036854775807.0 rounds to 2^63, one above LLONG_MAX, so this test catches
    // every value too large to convert. Inside the range the cast cuts toward zero: -2.75 gives
    // "-2".
    if (value >= 9223372036854775807.0) {
        return std::to_wstring(LLONG_MAX);
    }
    if (value <= -9223372036854775808.0) {
        return std::to_wstring(LLONG_MIN);
    }
    return std::to_wstring(static_cast<long long>(value));
}

std::wstring toWString(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring();
}
