/*
 * Pins the account protocol in proto to fixed values and round trips: check codes and check
 * digits, the mixed MD5 digest, mac codes built from disk serials, access tokens tied to a mac
 * code, ekeys drawn through a RandomDraw, and base64. Each test pairs values the code must accept
 * with altered or malformed ones it must reject. Mac codes feed the token test, and checkDigits
 * and base64Encode are reused there to build tokens that look well formed.
 */
#include "AccountProtocol.h"

#include "Md5.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

TEST(AccountProtocol, CrcOfFixedVectorsIsStable)
{
    // Changing these values breaks every client and server already deployed.
    struct Case
    {
        std::string bytes;
        int code;
        const char* digits;
    };
    // In each case the two check digits are the code written as two decimal digits, e.g. 67
    // becomes "67"; the last case makes sure a zero byte and a high byte are counted.
    const Case cases[] = {
        {"", 67, "67"},
        {"123456789", 42, "42"},
        {std::string("\0\xff", 2), 92, "92"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proto::createCrcCode(c.bytes), c.code) << c.bytes;
        EXPECT_EQ(proto::checkDigits(c.bytes), c.digits) << c.bytes;
    }
}

TEST(AccountProtocol, MixedDigestMatchesTheFoundation)
{
    for (const std::string& bytes :
         {std::string(), std::string("1238954455"), std::string("USBSTOR\\DISK&VEN_X\0z", 20)}) {
        // The free md5HexMixed from Md5.h is the reference; the inputs include an empty string and
        // a zero byte inside the text.
        EXPECT_EQ(proto::md5HexMixed(bytes), md5HexMixed(bytes));
    }
}

TEST(AccountProtocol, MacCodesHaveTheirFormAndVerify)
{
    // "W", nine upper-case hex characters, then two check digits: twelve characters in all.
    const std::regex form("W[0-9A-F]{9}[0-9]{2}");
    for (const std::string& serial :
         {std::string(proto::kDefaultDiskSerial), std::string("ata-QEMU_HARDDISK_QM00001"), std::string(),
          std::string("磁盘")}) {
        const std::string mac = proto::macCodeFromSerial(serial);
        EXPECT_TRUE(std::regex_match(mac, form)) << mac;
        EXPECT_TRUE(proto::verifyMacCode(mac)) << mac;
    }
    const std::string mac = proto::macCodeFromSerial(proto::kDefaultDiskSerial);
    // Any changed character breaks the check digits or the form.
    for (std::size_t i = 0; i < mac.size(); ++i) {
        std::string bad = mac;
        // Each position is flipped between '0' and '1', or set to '0', so every one of the twelve
        // characters is tested once.
        bad[i] = bad[i] == '0' ? '1' : '0';
        EXPECT_FALSE(proto::verifyMacCode(bad)) << bad;
    }
    for (const std::string& bad :
         {std::string(), std::string("W"), mac + "0", mac.substr(0, 11), std::string("w") + mac.substr(1)}) {
        EXPECT_FALSE(proto::verifyMacCode(bad)) << bad;
    }
}

TEST(AccountProtocol, AccessTokensVerifyOnlyForTheirMacCode)
{
    const std::string mac = proto::macCodeFromSerial("disk-a");
    const std::string other = proto::macCodeFromSerial("disk-b");
    const std::string token = proto::createAccessToken(1765000000, mac);
    // The token must verify for the mac it was made for, give back its time through the pointer,
    // and fail for any other mac.
    ASSERT_EQ(token.size(), 34u);
    std::int64_t time = 0;
    EXPECT_TRUE(proto::verifyAccessToken(token, mac, &time));
    EXPECT_EQ(time, 1765000000);
    EXPECT_FALSE(proto::verifyAccessToken(token, other));
    for (std::size_t i = 0; i < token.size(); ++i) {
        std::string bad = token;
        bad[i] = bad[i] == 'A' ? 'B' : 'A';
        EXPECT_FALSE(proto::verifyAccessToken(bad, mac)) << "changed at " << i;
    }
    for (const std::string& bad :
         {std::string(), std::string("00"), std::string("!!!!00"), token.substr(0, 33),
          proto::base64Encode("x|" + mac) + proto::checkDigits("x|" + mac),
          proto::base64Encode("123" + mac) + proto::checkDigits("123" + mac)}) {
        EXPECT_FALSE(proto::verifyAccessToken(bad, mac)) << bad;
    }
}

TEST(AccountProtocol, EveryEkeyVerifiesAndTamperedOnesDoNot)
{
    // A fixed seed makes every run draw the same 1000 ekeys.
    std::mt19937 engine(20261213);
    // RandomDraw(n) has to return a value from 0 to n - 1; the lowest and highest draws below pin
    // both ends.
    const proto::RandomDraw draw = [&engine](unsigned n) {
        return std::uniform_int_distribution<unsigned>(0, n - 1)(engine);
    };
    const std::regex form("[0-9]{4,5}[0-9A-Z]{8}[0-9]{4}");
    for (int i = 0; i < 1000; ++i) {
        const std::string ekey = proto::createEkey(draw);
        ASSERT_TRUE(std::regex_match(ekey, form)) << ekey;
        ASSERT_TRUE(proto::verifyEkey(ekey)) << ekey;
    }
    // The extremes of every drawn part.
    const proto::RandomDraw lowest = [](unsigned) { return 0u; };
    const proto::RandomDraw highest = [](unsigned n) { return n - 1; };
    EXPECT_EQ(proto::createEkey(lowest), "3072KKKKPPPP1024");
    EXPECT_EQ(proto::createEkey(highest), "61439WWWWHHHH8191");
    EXPECT_TRUE(proto::verifyEkey(proto::createEkey(lowest)));
    EXPECT_TRUE(proto::verifyEkey(proto::createEkey(highest)));
    for (const std::string& bad :
         {std::string(), std::string("3071KKKKPPPP1024"), std::string("61440WWWWHHHH8191"),
          std::string("3072KKKKPPPP1023"), std::string("3072KKKKPPPP8192"), std::string("3072AKKKPPPP1024"),
          std::string("3072KKKKPPPA1024"), std::string("03072KKKPPPP1024"), std::string("3072KKKKPPPP1024 "),
          std::string("+3072KKKKPPPP1024")}) {
        EXPECT_FALSE(proto::verifyEkey(bad)) << bad;
    }
}

TEST(AccountProtocol, Base64RoundTripsAndRejectsMalformedText)
{
    for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                    std::string("foob"), std::string("\0\xff\x80", 3)}) {
        std::string back;
        ASSERT_TRUE(proto::base64Decode(proto::base64Encode(bytes), back));
        EXPECT_EQ(back, bytes);
    }
    EXPECT_EQ(proto::base64Encode("foobar"), "Zm9vYmFy");
    std::string out;
    for (const std::string& bad : {std::string("Zm9"), std::string("Zm=v"), std::string("Z==="),
                                  std::string("Zm9v YmFy"), std::string("Zg==Zg=="), std::string("Zm9*")}) {
        EXPECT_FALSE(proto::base64Decode(bad, out)) << bad;
    }
}

} // namespace
