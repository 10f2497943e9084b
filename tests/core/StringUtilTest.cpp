// Both twins of every string utility run through the same tables: a fault
// that exists in only one of them (a signed comparison of wide units, a
// missing case fold) shows up as a failure of that twin alone.

#include "StringUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Narrow
{
    using String = std::string;
    static String make(const char* text) { return text; }
    static char unit(char c) { return c; }
};

// Each narrow byte becomes one wide unit of the same (unsigned) value, so the
// tables hold for both twins.
struct Wide
{
    using String = std::wstring;
    static String make(const char* text)
    {
        String out;
        for (const char* p = text; *p; ++p) {
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        }
        return out;
    }
    static wchar_t unit(char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); }
};

template <typename T> class StringTwins : public ::testing::Test
{
protected:
    using String = typename T::String;
    static String S(const char* text) { return T::make(text); }
    static std::vector<String> list(std::initializer_list<const char*> items)
    {
        std::vector<String> out;
        for (const char* item : items) {
            out.push_back(T::make(item));
        }
        return out;
    }
};

using Twins = ::testing::Types<Narrow, Wide>;
TYPED_TEST_SUITE(StringTwins, Twins);

// Catches: a signed comparison of high bytes/units, a case fold that is not
// ASCII-only, the shorter-string rule.
TYPED_TEST(StringTwins, CompareString)
{
    const struct
    {
        const char* a;
        const char* b;
        bool ignoreCase;
        int expected;
    } cases[] = {
        {"abc", "ABD", false, 1},  {"abc", "ABD", true, -1}, {"ab", "abc", false, -1},
        {"abc", "ab", false, 1},   {"", "", false, 0},       {"", "", true, 0},
        {"a", "", false, 1},       {"ABC", "abc", true, 0},  {"\xE4", "a", false, 1},
        {"\xE4", "\xC4", true, 1}, {"a", "b", false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareString(this->S(c.a), this->S(c.b), c.ignoreCase), c.expected)
            << c.a << " vs " << c.b << " ignoreCase " << c.ignoreCase;
    }
}

TYPED_TEST(StringTwins, CompareStringN)
{
    const struct
    {
        const char* a;
        const char* b;
        int n;
        bool ignoreCase;
        int expected;
    } cases[] = {
        {"abcdef", "abcxyz", 3, false, 0},
        {"abcdef", "abcxyz", 7, false, -1},
        {"abcdef", "abcxyz", 4, false, -1},
        {"abcxyz", "abcdef", 4, false, 1},
        {"", "", 0, false, 0},
        {"ABCd", "abcX", 3, true, 0},
        {"ABCd", "abcX", 3, false, -1},
        {"ab", "abc", 3, false, -1},
        {"abc", "ab", 3, false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareStringN(this->S(c.a), this->S(c.b), c.n, c.ignoreCase), c.expected)
            << c.a << " vs " << c.b << " n " << c.n;
    }
}

TYPED_TEST(StringTwins, FindString)
{
    const struct
    {
        const char* text;
        const char* part;
        bool ignoreCase;
        int expected;
    } cases[] = {
        {"Hello", "LL", false, -1}, {"Hello", "LL", true, 2},   {"Hello", "ll", false, 2},
        {"abc", "", false, 0},      {"", "", false, 0},         {"", "a", false, -1},
        {"abcabc", "ca", false, 2}, {"abc", "abcd", false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findString(this->S(c.text), this->S(c.part), c.ignoreCase), c.expected)
            << c.text << " / " << c.part;
    }
}

// Catches: a case-sensitive suffix test, reading before the text's start.
TYPED_TEST(StringTwins, EndsWith)
{
    const struct
    {
        const char* text;
        const char* suffix;
        bool expected;
    } cases[] = {
        {"setup.EXE", ".exe", true}, {"a", "ab", false},   {"abc", "", true},    {"", "", true},
        {"abc", "BC", true},         {"abc", "ab", false}, {"abc", "abc", true}, {"", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endsWith(this->S(c.text), this->S(c.suffix)), c.expected) << c.text << " / " << c.suffix;
    }
}

// Catches: an endless loop on a replacement that contains the search text,
// searching inside inserted text, and the loop on an empty search text.
TYPED_TEST(StringTwins, ReplaceString)
{
    const struct
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"abab", "ab", "x", "xx"},  {"abc", "", "x", "abc"},
        {"abc", "z", "y", "abc"},     {"xax", "a", "", "xx"},     {"aa", "a", "ba", "baba"},
        {"", "a", "b", ""},           {"abc", "c", "cc", "abcc"},
    };
    for (const auto& c : cases) {
        auto text = this->S(c.text);
        const auto result = replaceString(text, this->S(c.search), this->S(c.replacement));
        EXPECT_EQ(result, this->S(c.expected)) << c.text << ": " << c.search << " -> " << c.replacement;
        EXPECT_EQ(text, this->S(c.expected)) << "the text passed in holds the result";
    }
}

// Catches: an empty last piece after a final delimiter, a missing empty first
// piece, a piece made from empty input.
TYPED_TEST(StringTwins, Split)
{
    const struct
    {
        const char* text;
        std::vector<const char*> expected;
    } cases[] = {
        {"a,,b,", {"a", "", "b"}}, {",a", {"", "a"}}, {"", {}},
        {"abc", {"abc"}},          {",", {""}},       {"a,b", {"a", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<typename TypeParam::String> expected;
        for (const char* e : c.expected) {
            expected.push_back(this->S(e));
        }
        EXPECT_EQ(split(this->S(c.text), TypeParam::unit(',')), expected) << c.text;
    }
}

TYPED_TEST(StringTwins, SplitRegex)
{
    const struct
    {
        const char* text;
        const char* pattern;
        std::vector<const char*> expected;
    } cases[] = {
        {"a1b22c", "[0-9]+", {"a", "b", "c"}},
        {"abc", "[0-9]+", {"abc"}},
        {"", "[0-9]+", {""}},
        {"a1", "[0-9]+", {"a"}},
        {"1a", "[0-9]+", {"", "a"}},
        {"a12b", "[0-9]", {"a", "", "b"}},
        {"x, y,z", ", ?", {"x", "y", "z"}},
    };
    for (const auto& c : cases) {
        std::vector<typename TypeParam::String> expected;
        for (const char* e : c.expected) {
            expected.push_back(this->S(e));
        }
        EXPECT_EQ(splitRegex(this->S(c.text), this->S(c.pattern)), expected) << c.text << " / " << c.pattern;
    }
    EXPECT_THROW(splitRegex(this->S("abc"), this->S("[0-9")), std::regex_error);
}

// Catches: trimming tabs or line breaks, leaving a text of spaces non-empty.
TYPED_TEST(StringTwins, Trim)
{
    const struct
    {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {"  a b  ", "a b  ", "  a b", "a b"},
        {"\ta ", "\ta ", "\ta", "\ta"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"x\n ", "x\n ", "x\n", "x\n"},
    };
    for (const auto& c : cases) {
        auto left = this->S(c.text);
        auto right = this->S(c.text);
        auto both = this->S(c.text);
        trimLeft(left);
        trimRight(right);
        trim(both);
        EXPECT_EQ(left, this->S(c.left)) << '"' << c.text << '"';
        EXPECT_EQ(right, this->S(c.right)) << '"' << c.text << '"';
        EXPECT_EQ(both, this->S(c.both)) << '"' << c.text << '"';
    }
}

// Catches: a locale-dependent case map touching bytes above 0x7F.
TYPED_TEST(StringTwins, CaseMapping)
{
    EXPECT_EQ(toUpper(this->S("aBz09\xE4\xFF")), this->S("ABZ09\xE4\xFF"));
    EXPECT_EQ(toLower(this->S("AbZ09\xC4\xDE")), this->S("abz09\xC4\xDE"));
    EXPECT_EQ(toUpper(this->S("")), this->S(""));
}

TYPED_TEST(StringTwins, NumberConversions)
{
    const struct
    {
        const char* text;
        int asInt;
        long long asInt64;
        float asFloat;
    } cases[] = {
        {" 42abc", 42, 42, 42.0f},
        {"abc", 0, 0, 0.0f},
        {"-7", -7, -7, -7.0f},
        {"+3.5", 3, 3, 3.5f},
        {"1.5", 1, 1, 1.5f},
        {"", 0, 0, 0.0f},
        {"9223372036854775807", INT_MAX, LLONG_MAX, 9223372036854775807.0f},
        {"-99999999999", INT_MIN, -99999999999LL, -99999999999.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toInt(this->S(c.text)), c.asInt) << c.text;
        EXPECT_EQ(toInt64(this->S(c.text)), c.asInt64) << c.text;
        EXPECT_FLOAT_EQ(toFloat(this->S(c.text)), c.asFloat) << c.text;
    }
}

// Catches: a wide hash over 32-bit units where the value must match the
// Windows build's 16-bit units, and a narrow hash over unsigned bytes.
TEST(StringHash, NarrowAndWide)
{
    EXPECT_EQ(stringHash(std::wstring(L"ab")), 12805);
    EXPECT_EQ(stringHash(std::string("ab")), 12805);
    EXPECT_EQ(stringHash(std::wstring()), 0);
    EXPECT_EQ(stringHash(std::string()), 0);
    EXPECT_EQ(stringHash(std::string("\xFF")), -1);
    EXPECT_EQ(stringHash(std::wstring(L"\xFF")), 255);
    EXPECT_EQ(stringHash(std::wstring(L"\U0001F600")), static_cast<int>(0xD83Du * 131u + 0xDE00u));

    std::uint32_t expected = 0;
    std::string longText;
    for (int i = 0; i < 100; ++i) {
        longText.push_back(static_cast<char>('a' + i % 26));
        expected = expected * 131u + static_cast<std::uint32_t>('a' + i % 26);
    }
    EXPECT_EQ(stringHash(longText), static_cast<int>(expected)) << "32-bit wrap-around";
}

TEST(StringJoin, Table)
{
    EXPECT_EQ(joinString({"x", "y", "z"}, ", "), "x, y, z");
    EXPECT_EQ(joinString({}, ", "), "");
    EXPECT_EQ(joinString({"only"}, ", "), "only");
    EXPECT_EQ(joinString({"", ""}, "-"), "-");
}

// Catches: toWString(double) printing decimals (it cuts toward zero), the
// 8-bit overload printing a character, a locale decimal comma.
TEST(StringToString, Table)
{
    EXPECT_EQ(toString(1.5), "1.500000");
    EXPECT_EQ(toString(1.5f), "1.500000");
    EXPECT_EQ(toString(-5), "-5");
    EXPECT_EQ(toString(static_cast<long long>(-9000000000LL)), "-9000000000");
    EXPECT_EQ(toString(static_cast<unsigned char>(255)), "255");
    EXPECT_EQ(toString(static_cast<unsigned char>(0)), "0");
    EXPECT_EQ(toString("abc"), "abc");
    EXPECT_EQ(toString(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(toWString(2.75), L"2");
    EXPECT_EQ(toWString(-2.75), L"-2");
    EXPECT_EQ(toWString(1.5), L"1");
    EXPECT_EQ(toWString(1.5f), L"1.500000");
    EXPECT_EQ(toWString(-5), L"-5");
    EXPECT_EQ(toWString(static_cast<long long>(1LL << 40)), L"1099511627776");
    EXPECT_EQ(toWString(static_cast<unsigned char>(200)), L"200");
    EXPECT_EQ(toWString(L"w"), L"w");
    EXPECT_EQ(toWString(1e30), L"9223372036854775807");
}

} // namespace
