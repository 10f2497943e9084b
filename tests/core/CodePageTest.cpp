// Code-page conversions and byte encoders.

#include "CodePage.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace {

// Builds a string from integer byte values, each narrowed to char, so bytes above 0x7F can be
// listed without hex escapes running into the next character; a zero value stays inside the string
// because push_back keeps it.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// Passes only if the call throws std::range_error with exactly the message "bad conversion"; a
// normal return records a failure, and any other exception type escapes the catch and fails the
// test as uncaught.
template <typename Call> void expectBadConversion(Call call, const char* what)
{
    try {
        call();
        ADD_FAILURE() << what << ": no exception";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "bad conversion") << what;
    }
}

TEST(Gbk, ChineseRoundTrip)
{
    const std::string gbk = bytes({0xC4, 0xE3, 0xBA, 0xC3});
    EXPECT_EQ(gbkToWide(gbk), L"\u4F60\u597D");
    EXPECT_EQ(wideToGbk(L"\u4F60\u597D"), gbk);
    EXPECT_EQ(gbkToUtf8(gbk), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(utf8ToGbk("\xE4\xBD\xA0\xE5\xA5\xBD"), gbk);
    // The input is built with an explicit length of 3, so the conversion must go by the string's
    // size and not stop at the zero byte.
    EXPECT_EQ(gbkToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3)) << "zero bytes are converted too";
    EXPECT_EQ(gbkToWide(""), L"");
    EXPECT_EQ(wideToGbk(L""), "");
    EXPECT_EQ(gbkToUtf8(""), "");
    EXPECT_EQ(utf8ToGbk(""), "");
}

// Catches: a partial result or substitute character instead of the error.
TEST(Gbk, UnconvertibleInputThrows)
{
    expectBadConversion([] { gbkToWide(bytes({0xC4})); }, "lead byte at the end");
    // The 'a' and the first full pair would convert, but the last lead byte has no trail byte, so
    // the whole call must throw rather than return what it managed.
    expectBadConversion([] { gbkToWide(bytes({'a', 0xC4, 0xE3, 0xBA})); }, "second character cut");
    // These characters have no GBK form, so the encoding side must fail too.
    expectBadConversion([] { wideToGbk(L"\U0001F600"); }, "emoji");
    expectBadConversion([] { wideToGbk(L"a\uD55C"); }, "Hangul syllable");
    expectBadConversion([] { gbkToUtf8(bytes({0xC4})); }, "gbkToUtf8 of a cut sequence");
    expectBadConversion([] { utf8ToGbk("\xF0\x9F\x98\x80"); }, "utf8ToGbk of a character GBK lacks");
    expectBadConversion([] { utf8ToGbk("\xE4\xBD"); }, "utf8ToGbk of cut UTF-8");
}

TEST(Utf8, ValidTable)
{
    const struct
    {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"A", L"A"},
        {"\xC3\xA9", L"\u00E9"},
        {"\xE4\xBD\xA0", L"\u4F60"},
        {"\xEF\xBF\xBF", L"\uFFFF"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    // Each row is checked both ways, so the encoder must produce exactly the shortest form shown,
    // up to U+10FFFF as the four bytes F4 8F BF BF.
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << testing::PrintToString(c.utf8);
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << testing::PrintToString(c.utf8);
    }
}

// Catches: a lenient decoder that lets malformed or overlong input through
// (Qt's and wstring_convert's decoders substitute instead of failing).
TEST(Utf8, StrictErrorTable)
{
    const struct
    {
        const char* name;
        std::string utf8;
    } cases[] = {
        {"three-byte sequence cut after two", "\xE4\xBD"},
        {"two-byte lead at the end", "a\xC2"},
        {"lone continuation byte", "\x80"},
        {"continuation byte after ASCII", "a\xBF"},
        {"non-continuation inside a sequence", "\xE4\x41\xA0"},
        {"overlong two-byte NUL", "\xC0\x80"},
        {"overlong three-byte", "\xE0\x80\x80"},
        {"overlong four-byte", "\xF0\x80\x80\x80"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"five-byte form", "\xF8\x88\x80\x80\x80"},
        {"byte 0xFF", "\xFF"},
    };
    // Every row must throw, including overlong forms, surrogates and values above U+10FFFF, which
    // the structural isUtf8 test below accepts.
    for (const auto& c : cases) {
        expectBadConversion([&] { utf8ToWide(c.utf8); }, c.name);
    }
    expectBadConversion([] { wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))); }, "wide surrogate");
    expectBadConversion([] { wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))); },
                        "wide above U+10FFFF");
    // With a signed wchar_t, -1 is a negative unit; with an unsigned one it is the largest value,
    // which is also above U+10FFFF, so the call must throw either way.
    expectBadConversion([] { wideToUtf8(std::wstring(1, static_cast<wchar_t>(-1))); }, "negative wide unit");
}

TEST(Utf16, SurrogatePairsBothWays)
{
    // U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D added to 0xD800 give 0xD83D, and its
    // low ten bits 0x200 added to 0xDC00 give 0xDE00.
    EXPECT_EQ(toUtf16(L"a\U0001F600"), std::u16string(u"a\xD83D\xDE00"));
    EXPECT_EQ(fromUtf16(u"a\xD83D\xDE00"), L"a\U0001F600");
    EXPECT_EQ(toUtf16(L"\u4F60"), std::u16string(u"\u4F60"));
    // Unlike the UTF-8 conversions, the UTF-16 ones never throw here: out-of-range values and
    // unpaired surrogates become U+FFFD.
    EXPECT_EQ(toUtf16(std::wstring(1, static_cast<wchar_t>(0x110000))), std::u16string(u"\xFFFD"));
    EXPECT_EQ(fromUtf16(std::u16string(1, char16_t(0xDC00))), L"\uFFFD") << "unpaired low surrogate";
    // Only the unpaired surrogate is replaced; the 'x' after it is kept.
    EXPECT_EQ(fromUtf16(std::u16string(u"\xD800x")), L"\uFFFDx") << "unpaired high surrogate";
}

// The legacy shape test: only lead/continuation structure counts.
TEST(IsUtf8, LegacyTable)
{
    const struct
    {
        std::string text;
        bool expected;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xE4\xBD\xA0", true},
        {"\xE4\xBD", false},
        {"\x80", false},
        {"\xF8\x88\x80\x80\x80", true},
        {"\xFC\x84\x80\x80\x80\x80", true},
        {"\xFE\x80\x80\x80\x80", true},
        {"\xC0\x80", true},
        {"\xED\xA0\x80", true},
        {"\xC3\x28", false},
        {"\xF0\x9F\x98\x80", true},
        {"\xF0\x9F\x98", false},
        {std::string("a\0b", 3), true},
    };
    // isUtf8 checks only the lead and continuation pattern, so five- and six-byte leads, overlong
    // C0 80 and surrogates pass; C3 28 fails because 0x28 is not a continuation byte.
    for (const auto& c : cases) {
        EXPECT_EQ(isUtf8(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

TEST(Base64, EncodeTable)
{
    const struct
    {
        std::string plain;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {bytes({0xFF, 0xFE, 0x00}), "//4A"},
    };
    // Both overloads must agree; the FF FE 00 row splits into 111111 111111 111000 000000, which
    // gives "//4A".
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(base64Encode(c.plain.data(), static_cast<int>(c.plain.size())), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), c.plain) << c.encoded;
    }
}

// Catches: decoding past a stop character, inventing a byte from a single
// leftover character, failing instead of stopping early.
TEST(Base64, DecodeStopRules)
{
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"Zg", "f"},
        {"Z", ""},
        {"Zm9", "fo"},
        {"Zm 9v", "f"},
        {"Zm\n9v", "f"},
        {"Zm9v=Zm9v", "foo"},
        {"Zm9vYg==Zm9v", "foob"},
        {"#Zm9v", ""},
        {"Zm9v!", "foo"},
        {"Zh", "f"},
    };
    // Decoding stops at the first character outside the alphabet and keeps only whole bytes read
    // before it: "Zh" is twelve bits, 011001 100001, giving 0x66 'f' with four bits dropped, while
    // the single "Z" gives six bits and no byte.
    for (const auto& c : cases) {
        EXPECT_EQ(base64Decode(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

TEST(Hex, LowerCaseDigits)
{
    // Two lowercase digits per byte, with the leading zero kept.
    EXPECT_EQ(toHex(bytes({0x00, 0xAB})), "00ab");
    EXPECT_EQ(toHex(""), "");
    EXPECT_EQ(toHex(bytes({0x12, 0xFF, 0x7F})), "12ff7f");
}

// Catches: a bare '%' passed through, which lets outside text add its own
// escapes (for instance "%26" becoming a parameter separator after one
// decode); existing escapes must still pass unchanged.
TEST(Url, EncodeTable)
{
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {" ", "%20"},
        {"+", "%2B"},
        {"%25", "%25"},
        {"%4a", "%4a"},
        {"-._~", "-._~"},
        {"AZaz09", "AZaz09"},
        {bytes({0xE4}), "%E4"},
        {"a%", "a%25"},
        {"%2", "%252"},
        {"%zz", "%25zz"},
        {"%2g", "%252g"},
        {"100%&x=1", "100%25%26x%3D1"},
        {std::string("a\0b", 3), "a"},
        {"a/b?c", "a%2Fb%3Fc"},
    };
    // A '%' is kept only when two hex digits follow it; otherwise it becomes %25, so "%2g" gives
    // "%252g", and encoding stops at a zero byte.
    for (const auto& c : cases) {
        EXPECT_EQ(urlEncode(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

// Catches: an unread (indeterminate) byte for an escape without hex digits.
TEST(Url, DecodeTable)
{
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"a+b", "a b"},
        {"%20", " "},
        {"%e4", bytes({0xE4})},
        {"%E4", bytes({0xE4})},
        {"%4", bytes({0x04})},
        {"a%4Zb", bytes({'a', 0x04, 'b'})},
        {"% 4", bytes({0x04})},
        {"%-1", bytes({0xFF})},
        {"%00", std::string(1, '\0')},
        {"%zz", std::string(1, kUrlDecodeBadEscape)},
        {"%zzx", std::string(1, kUrlDecodeBadEscape) + "x"},
        {"%", std::string(1, kUrlDecodeBadEscape)},
        {"x%+", "x" + std::string(1, kUrlDecodeBadEscape)},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        // Each '%' yields exactly one byte: from the hex that can be read, or kUrlDecodeBadEscape
        // when none can; the two characters after it are used up, as "%zzx" and "a%4Zb" show.
        EXPECT_EQ(urlDecode(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

TEST(Url, DecodeUndoesEncodeForAnyBytes)
{
    // A fixed seed makes the same 200 inputs run each time.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            // Bytes run from 1 to 255; a zero byte is left out because the encoder stops there.
            text.push_back(static_cast<char>(1 + random() % 255));
        }
        // An existing escape in the input stays as it is, so only texts
        // without '%' come back unchanged.
        if (text.find('%') != std::string::npos) {
            continue;
        }
        EXPECT_EQ(urlDecode(urlEncode(text)), text);
    }
}

} // namespace
