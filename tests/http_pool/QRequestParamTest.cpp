// QRequestParam: plain and encrypted parameter strings.

#include "AesUtil.h"
#include "BuiltinSecrets.h"
#include "QRequestParam.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace {

// Fault: entries joined, ordered or encoded wrongly.
TEST(QRequestParamTest, PlainStringKeepsOrderAndEncodingFlag)
{
    QRequestParam empty;
    EXPECT_EQ(empty.toString(), "");

    QRequestParam params;
    params.addParam("q", "a b&c", true);
    params.addParam("raw", "a b", false);
    params.addParam("q", "中", true);
    EXPECT_EQ(params.toString(), "q=a%20b%26c&raw=a b&q=%E4%B8%AD");
}

// Fault: the check value is not two upper-case hex digits, or the empty
// text does not give the start value.
TEST(QRequestParamTest, CheckValue)
{
    QRequestParam params;
    char start[3];
    std::snprintf(start, sizeof(start), "%02X", kRequestParamCheckStart);
    EXPECT_EQ(params.getCRC(""), start);
    const std::string texts[] = {"", "a", "abc", std::string(1000, '\xff'), std::string("\0x", 2)};
    for (const std::string& text : texts) {
        const std::string crc = params.getCRC(text);
        ASSERT_EQ(crc.size(), 2u);
        for (char c : crc) {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << crc;
        }
    }
    EXPECT_NE(params.getCRC("a"), params.getCRC("b"));
}

// Fault: the encrypted string has the wrong length, the wrong key or a check
// value of something other than the cipher text.
TEST(QRequestParamTest, EncryptedStringLengthsAndRoundTrip)
{
    const struct
    {
        QStringList entries; // key, value pairs
        size_t utf8Length;
    } cases[] = {
        {{}, 0},
        {{"a", "1"}, 3},
        {{"abcdefg", "12345678"}, 16},
        {{"name", "中文名字", "id", "42"}, 4 + 1 + 12 + 1 + 2 + 1 + 2},
        {{"k", QString(40, 'x')}, 42},
    };
    for (const auto& c : cases) {
        QRequestParam params;
        for (int i = 0; i + 1 < c.entries.size(); i += 2) {
            params.addParam(c.entries[i], c.entries[i + 1], false);
        }
        const std::string plain = params.toString().toStdString();
        ASSERT_EQ(plain.size(), c.utf8Length);
        const size_t padded = (c.utf8Length / 16 + 1) * 16;
        const std::string encrypted = params.toEncryptString().toStdString();
        EXPECT_EQ(encrypted.size(), 2 + 4 * ((padded + 2) / 3)) << plain;
        const std::string cipher = encrypted.substr(2);
        EXPECT_EQ(encrypted.substr(0, 2), params.getCRC(cipher));
        EXPECT_EQ(aesDecrypt(cipher, kDefaultRequestParamKey), plain);
        EXPECT_EQ(params.encrytUrlString(plain), encrypted);
    }
}

} // namespace
