// The AES string wrappers: AES-256 ECB, PKCS#7, Base64, the '0'-padded key
// block and the lenient unpadding that stored files rely on.

#include "AesUtil.h"
#include "CodePage.h"
#include "Rijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace {

std::string keyBlock(const std::string& key)
{
    std::string block(32, '0');
    block.replace(0, std::min<std::size_t>(key.size(), 32), key.substr(0, 32));
    return block;
}

// Independent reference: OpenSSL AES-256-ECB with its own PKCS#7 padding.
std::string openSslEncrypt(const std::string& plain, const std::string& key)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    const std::string block = keyBlock(key);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(block.data()), nullptr);
    std::string out(plain.size() + 32, '\0');
    int length = 0;
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    int tail = 0;
    EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &tail);
    out.resize(length + tail);
    return base64Encode(out);
}

// Raw ECB blocks without any padding, to build cipher texts whose last
// decrypted byte the test chooses.
std::string rawEncrypt(const std::string& plain, const std::string& key)
{
    const std::string block = keyBlock(key);
    const char chain[16] = {};
    CRijndael cipher;
    cipher.makeKey(block.data(), chain, 32, 16);
    std::string out(plain.size(), '\0');
    cipher.encrypt(plain.data(), out.data(), plain.size(), CRijndael::ECB);
    return base64Encode(out);
}

TEST(AesWrappers, RoundTripAndLength)
{
    const struct
    {
        std::string plain;
        std::size_t cipherLength;
    } cases[] = {
        {"", 24},
        {std::string(15, 'a'), 24},
        {std::string(16, 'a'), 44},
        {std::string(17, 'a'), 44},
        {std::string("a\0b\0", 4), 24},
        {std::string(16, '\0'), 44},
        {std::string(1000, 'z'), 1344},
    };
    for (const auto& c : cases) {
        const std::string cipher = aesEncrypt(c.plain, "key");
        EXPECT_EQ(cipher.size(), c.cipherLength) << c.plain.size() << " bytes";
        EXPECT_EQ(cipher, openSslEncrypt(c.plain, "key")) << c.plain.size() << " bytes";
        EXPECT_EQ(aesDecrypt(cipher, "key"), c.plain) << c.plain.size() << " bytes";
    }
    const std::string empty = aesEncrypt("", "key");
    EXPECT_EQ(empty.substr(22), "==");
}

// Catches: a key block padded with zero bytes instead of '0' characters, or
// key characters past the 32nd taking effect.
TEST(AesWrappers, KeyBlockRules)
{
    const std::string plain = "payload";
    const std::string thirtyTwo = "0123456789abcdef0123456789abcdef";
    const struct
    {
        const char* a;
        const char* b;
    } same[] = {
        {"abc", "abc00000000000000000000000000000"},
        {"", "00000000000000000000000000000000"},
        {"0123456789abcdef0123456789abcdefXYZ", "0123456789abcdef0123456789abcdef"},
    };
    for (const auto& c : same) {
        EXPECT_EQ(aesEncrypt(plain, c.a), aesEncrypt(plain, c.b)) << c.a << " / " << c.b;
    }
    EXPECT_EQ(aesEncrypt(plain, nullptr), aesEncrypt(plain, "")) << "a null key counts as empty";
    EXPECT_NE(aesEncrypt(plain, "abc"), aesEncrypt(plain, "abd"));
    EXPECT_EQ(aesEncrypt(plain, std::string("ab\0cd", 5).c_str()), aesEncrypt(plain, "ab"));
}

// The last decrypted byte V decides: 1..N drops V bytes, anything else keeps
// all; the other pad bytes are never compared.
TEST(AesWrappers, LenientUnpadding)
{
    const std::string body(15, 'x');
    const std::string block2(16, 'y');
    const struct
    {
        const char* name;
        std::string plain; // what the cipher blocks decrypt to
        std::string expected;
    } cases[] = {
        {"last byte 0 keeps all", body + '\0', body + '\0'},
        {"last byte 0x80 keeps all", body + '\x80', body + '\x80'},
        {"last byte 0xFF keeps all", body + '\xFF', body + '\xFF'},
        {"V larger than N keeps all", body + '\x11', body + '\x11'},
        {"V above 16 within N drops V", block2 + body + '\x14', block2.substr(0, 12)},
        {"V = N drops everything", body + '\x10', ""},
        {"pad bytes are not compared", std::string(11, 'x') + "abcd" + '\x05', std::string(11, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aesDecrypt(rawEncrypt(c.plain, "k"), "k"), c.expected) << c.name;
    }
}

// Catches: decrypting a partial block or garbage instead of giving "".
TEST(AesWrappers, UndecodableInputGivesEmptyText)
{
    const std::string good = aesEncrypt("hello", "k");
    const std::string seventeen = base64Encode(std::string(17, 'a'));
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"17 bytes", seventeen},
        {"foreign character in the first block", good.substr(0, 10) + "!" + good.substr(11)},
        {"not Base64 at all", "!!!!"},
        {"one character", "Q"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aesDecrypt(c.text, "k"), "") << c.name;
    }
    // Text after the Base64 ends (a line break) is ignored.
    EXPECT_EQ(aesDecrypt(good + "\n", "k"), "hello");
}

TEST(AesWrappers, WrongKeyIsNotDetected)
{
    const std::string cipher = aesEncrypt("some secret text", "right");
    std::string plain;
    EXPECT_NO_THROW(plain = aesDecrypt(cipher, "wrong"));
    EXPECT_NE(plain, "some secret text");
}

} // namespace
