#pragma once

// Code-page conversions and byte encoders.
//
// Wide text is std::wstring with one 32-bit unit per code point. The six
// conversions are strict: input they cannot convert throws
// std::range_error("bad conversion") and never yields a partial result.
// GBK is glibc's iconv "GBK"; UTF-8 is our own RFC 3629 codec (overlong
// forms, surrogates and values above U+10FFFF are rejected both ways).

#include <string>

std::wstring gbkToWide(const std::string& gbk);
std::string wideToGbk(const std::wstring& wide);
std::wstring utf8ToWide(const std::string& utf8);
std::string wideToUtf8(const std::wstring& wide);
std::string gbkToUtf8(const std::string& gbk);
std::string utf8ToGbk(const std::string& utf8);

// UTF-16 units of a wide text, for bytes that leave the process as UTF-16
// (the log file) and for values that the Windows build computes over 16-bit
// units. Never fails: a unit that is no code point becomes U+FFFD.
std::u16string toUtf16(const std::wstring& wide);
// The reverse; an unpaired surrogate becomes U+FFFD.
std::wstring fromUtf16(const std::u16string& utf16);

// The legacy shape test: lead bytes announce 1 to 5 continuation bytes and
// the older five- and six-byte forms pass; no overlong or range check.
bool isUtf8(const std::string& bytes);

// Standard alphabet with '=' padding, no line breaks.
std::string base64Encode(const std::string& bytes);
std::string base64Encode(const char* data, int length);
// Stops without error at the first '=' or character outside the alphabet; a
// partial group of two or three characters gives one or two bytes.
std::string base64Decode(const std::string& text);

// Two lower-case hexadecimal digits a byte.
std::string toHex(const std::string& bytes);

// Reads up to the first zero byte; keeps unreserved characters and existing
// "%XX" escapes, writes every other byte as "%XX" (a '%' that no two hex
// digits follow becomes "%25").
std::string urlEncode(const std::string& text);
// '+' becomes a space, "%XX" its byte. A '%' after which no hex digit can be
// read appends kUrlDecodeBadEscape; the walk goes on after the two
// characters that followed it either way.
std::string urlDecode(const std::string& text);

// What urlDecode appends for an unreadable escape: '?' cannot be mistaken
// for a decoded separator such as '&', '=' or '/'.
inline constexpr char kUrlDecodeBadEscape = '?';
