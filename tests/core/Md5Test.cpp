// MD5 against the RFC 1321 suite and digests of fixed inputs around the
// padding boundaries (55/56 bytes leave one or two final blocks).

#include "BuiltinSecrets.h"
#include "CodePage.h"
#include "Md5.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Md5, Rfc1321Suite)
{
    const struct
    {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.input), c.hex) << c.input;
    }
}

TEST(Md5, PaddingBoundaries)
{
    const struct
    {
        int length;
        const char* hex;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"}, {1000, "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (const auto& c : cases) {
        const std::string input(c.length, 'a');
        EXPECT_EQ(md5Hex(input), c.hex) << c.length << " bytes";

        // The same bytes in pieces that split blocks unevenly.
        for (std::size_t piece : {1u, 7u, 63u, 65u}) {
            Md5Context context;
            for (std::size_t offset = 0; offset < input.size(); offset += piece) {
                md5Update(context, input.data() + offset, std::min(piece, input.size() - offset));
            }
            unsigned char digest[16];
            md5Final(context, digest);
            EXPECT_EQ(toHex(std::string(reinterpret_cast<char*>(digest), 16)), c.hex)
                << c.length << " in pieces of " << piece;
        }
    }
}

// Catches: hashing a C string (stopping at the first zero byte).
TEST(Md5, ZeroBytesAreHashed)
{
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(md5Hex(withZero), "70350f6027bce3713f6b76473084309b");
    EXPECT_NE(md5Hex(withZero), md5Hex("a"));
    EXPECT_EQ(md5Digest("").size(), 16u);
    EXPECT_EQ(md5Digest(withZero).size(), 16u);
}

TEST(Md5, ContextStartsOverAfterFinal)
{
    Md5Context context;
    md5Update(context, "abc", 3);
    unsigned char first[16];
    md5Final(context, first);
    md5Update(context, "abc", 3);
    unsigned char second[16];
    md5Final(context, second);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 16),
              std::string(reinterpret_cast<char*>(second), 16));
}

// The mixed digest is shared with the account server: these values pin it, so
// that a change to the mixing step shows up here before it breaks the
// device codes the server expects.
TEST(Md5, MixedDigestIsPinned)
{
    EXPECT_EQ(md5HexMixed(""), "11a9f047e8f8263a777e36a313a1293e");
    EXPECT_EQ(md5HexMixed("abc"), "99d916539e4cd8538bce551f222d530e");
    const std::string mixed = md5HexMixed("device");
    EXPECT_EQ(mixed.size(), 32u);
    EXPECT_EQ(mixed.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(md5HexMixed("device"), mixed);
    EXPECT_NE(md5HexMixed("device"), md5Hex("device"));
}

// Catches: a mixing step that loses information (two bytes mapping to one),
// which would make distinct devices share a code.
TEST(Md5, MixingStepIsAPermutationAtEveryPosition)
{
    for (int position = 0; position < 16; ++position) {
        std::set<int> seen;
        for (int byte = 0; byte < 256; ++byte) {
            seen.insert(md5MixByte(static_cast<std::uint8_t>(byte), position));
        }
        EXPECT_EQ(seen.size(), 256u) << "position " << position;
    }
}

} // namespace
