#pragma once

// String utilities over narrow strings (bytes; GBK or UTF-8 by context) and
// wide strings (std::wstring: 32-bit units here, one unit per code point).
// Most functions come as twins under one name. Case mapping is ASCII only and
// nothing here depends on the process's C locale.
//
// Including this header also brings the code-page functions, the digests and
// the AES string wrappers, which belong to the same utility set.

#include "AesUtil.h"
#include "CodePage.h"
#include "Md5.h"

#include <cstdarg>
#include <string>
#include <vector>

std::string toLower(const std::string& text);
std::wstring toLower(const std::wstring& text);
std::string toUpper(const std::string& text);
std::wstring toUpper(const std::wstring& text);

// Three-way comparison (-1, 0, 1) over unsigned bytes / units; on a common
// prefix the shorter string is the smaller.
int compareString(const std::string& a, const std::string& b, bool ignoreCase = false);
int compareString(const std::wstring& a, const std::wstring& b, bool ignoreCase = false);
// -1 when either string is shorter than n, else compareString of the first n.
int compareStringN(const std::string& a, const std::string& b, int n, bool ignoreCase = false);
int compareStringN(const std::wstring& a, const std::wstring& b, int n, bool ignoreCase = false);

// Position of the first occurrence, -1 when absent; an empty part is found at 0.
int findString(const std::string& text, const std::string& part, bool ignoreCase = false);
int findString(const std::wstring& text, const std::wstring& part, bool ignoreCase = false);

// Always case-insensitive; an empty suffix is always found.
bool endsWith(const std::string& text, const std::string& suffix);
bool endsWith(const std::wstring& text, const std::wstring& suffix);

// printf-style formatting. Both twins accept the Windows spellings that the
// system's format strings use: in the wide twin "%s" is a wide string and
// "%S" a narrow (UTF-8) one, "%c"/"%C" likewise; "%hs", "%ls", "%ws", "%I64d",
// "%I32d" and "%Iu" work in both. Numbers are formatted as in the "C" locale.
// A format the C library rejects gives the empty string.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args);
std::wstring formatString(const wchar_t* format, ...);
// The one path for every wide printf-style call (the wide formatString, the
// logger): translates the Windows wide-format meaning to glibc's and formats
// into a growing buffer.
std::wstring formatWide(const wchar_t* format, va_list args);
// The variadic form is a template so that a literal 0 or nullptr argument
// cannot select the va_list overload above.
template <typename... Args> std::wstring formatWide(const wchar_t* format, Args... args)
{
    return formatString(format, args...);
}

// Only ' ' is trimmed; tabs and line breaks stay.
void trimLeft(std::string& text);
void trimLeft(std::wstring& text);
void trimRight(std::string& text);
void trimRight(std::wstring& text);
void trim(std::string& text);
void trim(std::wstring& text);

// Pieces as reading line by line with the delimiter as line end gives them:
// "" gives none, "a,,b," gives "a", "", "b".
std::vector<std::string> split(const std::string& text, char delimiter);
std::vector<std::wstring> split(const std::wstring& text, wchar_t delimiter);

// The text between matches of an ECMAScript pattern; a text without a match
// gives itself (an empty text one empty piece); the empty rest after a final
// match gives no piece. An invalid pattern throws std::regex_error.
std::vector<std::string> splitRegex(const std::string& text, const std::string& pattern);
std::vector<std::wstring> splitRegex(const std::wstring& text, const std::wstring& pattern);

std::string joinString(const std::vector<std::string>& items, const std::string& separator);

// Replaces every occurrence in place, never searching inside an inserted
// replacement, and returns a copy of the result. An empty search text
// leaves the text unchanged.
std::string replaceString(std::string& text, const std::string& search, const std::string& replacement);
std::wstring replaceString(std::wstring& text, const std::wstring& search, const std::wstring& replacement);

// h = h * 131 + c with 32-bit wrap-around: narrow over signed bytes, wide over
// the text's UTF-16 units (so the value matches the Windows build's).
int stringHash(const std::string& text);
int stringHash(const std::wstring& text);

// atoi/atoll/atof rules (leading blanks, sign, digits); no number gives 0.
int toInt(const std::string& text);
int toInt(const std::wstring& text);
long long toInt64(const std::string& text);
long long toInt64(const std::wstring& text);
float toFloat(const std::string& text);
float toFloat(const std::wstring& text);

std::string toString(int value);
std::string toString(long long value);
std::string toString(unsigned char value);
std::string toString(float value);  // "%f"
std::string toString(double value); // "%f"
std::string toString(const char* text);
std::wstring toWString(int value);
std::wstring toWString(long long value);
std::wstring toWString(unsigned char value);
std::wstring toWString(float value);  // L"%f"
std::wstring toWString(double value); // cut toward zero, no decimals: 2.75 -> "2"
std::wstring toWString(const wchar_t* text);
