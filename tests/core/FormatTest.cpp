// printf-style formatting. The system's wide format strings use the Windows
// meaning (%s = wide, %S = narrow); passed to glibc unchanged they would read
// a wide string as narrow and crash or print garbage.

#include "StringUtil.h"

#include <gtest/gtest.h>

#include <string>

// The narrow twin carries the printf format check; the Windows length marks
// and a null format are exercised on purpose here.
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace {

TEST(FormatWide, WindowsStringAndCharConversions)
{
    EXPECT_EQ(formatWide(L"%s", L"wide"), L"wide");
    EXPECT_EQ(formatWide(L"%S", "narrow"), L"narrow");
    EXPECT_EQ(formatWide(L"%hs", "narrow"), L"narrow");
    EXPECT_EQ(formatWide(L"%ls|%ws", L"a", L"b"), L"a|b");
    EXPECT_EQ(formatWide(L"%c%C", L'x', 'y'), L"xy");
    EXPECT_EQ(formatWide(L"%s=%S", L"k", "v"), L"k=v");
    EXPECT_EQ(formatWide(L"%-4s|%4S|", L"ab", "cd"), L"ab  |  cd|");
    EXPECT_EQ(formatWide(L"%.2s", L"abcdef"), L"ab");
}

TEST(FormatWide, NonAsciiTextBothWays)
{
    EXPECT_EQ(formatWide(L"%S", "\xE4\xBD\xA0\xE5\xA5\xBD"), L"\u4F60\u597D") << "narrow arguments are UTF-8";
    EXPECT_EQ(formatWide(L"%s", L"\U0001F600"), L"\U0001F600");
    EXPECT_EQ(formatString("%ls", L"\u4F60"), "\xE4\xBD\xA0") << "wide arguments become UTF-8";
    EXPECT_EQ(formatString("%S", L"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(FormatWide, NumbersAndWindowsLengthMarks)
{
    EXPECT_EQ(formatWide(L"%d%%", 5), L"5%");
    EXPECT_EQ(formatWide(L"%d", 0), L"0") << "a literal 0 must not pick the va_list overload";
    EXPECT_EQ(formatWide(L"%p", nullptr), L"(nil)");
    EXPECT_EQ(formatWide(L"%I64d", 1LL << 40), L"1099511627776");
    EXPECT_EQ(formatWide(L"%I64u", 18446744073709551615ULL), L"18446744073709551615");
    EXPECT_EQ(formatWide(L"%I32d", -3), L"-3");
    EXPECT_EQ(formatWide(L"%Iu", static_cast<size_t>(7)), L"7");
    EXPECT_EQ(formatWide(L"%5.2f", 3.14159), L" 3.14");
    EXPECT_EQ(formatWide(L"%08.3f", -1.5), L"-001.500");
    EXPECT_EQ(formatWide(L"%x/%X", 255u, 255u), L"ff/FF");
    EXPECT_EQ(formatWide(L"%*d", 4, 7), L"   7");
    EXPECT_EQ(formatWide(L"%lld %llu", -1LL, 2ULL), L"-1 2");
    EXPECT_EQ(formatString("%I64d|%Iu|%d", 1LL << 40, static_cast<size_t>(3), 4), "1099511627776|3|4");
}

// Catches: a fixed-size buffer that truncates long output.
TEST(FormatWide, LongOutputGrowsTheBuffer)
{
    const std::wstring longWide(100000, L'w');
    EXPECT_EQ(formatWide(L"<%s>", longWide.c_str()), L"<" + longWide + L">");
    const std::string longNarrow(100000, 'n');
    EXPECT_EQ(formatString("<%s>", longNarrow.c_str()), "<" + longNarrow + ">");
    EXPECT_EQ(formatString(L"%S", longNarrow.c_str()), std::wstring(100000, L'n'));
}

// Catches: a partial result on a format the C library cannot format.
TEST(FormatWide, FailureGivesEmptyText)
{
    EXPECT_EQ(formatWide(L"%S", "\xFF\xFE"), L"") << "narrow argument that is not UTF-8";
    EXPECT_EQ(formatString("%ls", L"\xD800"), "") << "wide argument that is no character";
    EXPECT_EQ(formatWide(static_cast<const wchar_t*>(nullptr)), L"");
    EXPECT_EQ(formatString(static_cast<const char*>(nullptr)), "");
}

TEST(FormatString, NarrowTwin)
{
    EXPECT_EQ(formatString("%d-%s", 5, "x"), "5-x");
    EXPECT_EQ(formatString("%.3f", 0.5), "0.500");
    EXPECT_EQ(formatString("plain"), "plain");
    EXPECT_EQ(formatString("%c", 'z'), "z");
    EXPECT_EQ(formatString(L"%d-%s", 5, L"x"), L"5-x");
}

} // namespace
