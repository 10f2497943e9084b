/*
 * Turns text into Base64 cipher text and back. Both directions build the same key through
 * setUpCipher, and decryption strips the padding that encryption adds.
 */
#include "AesUtil.h"

#include "CodePage.h"
#include "Rijndael.h"

#include <cstring>

namespace {

void setUpCipher(CRijndael& cipher, const char* key)
{
    char block[32];
    // Positions the key does not reach keep the character '0', so a short key still fills all 32
    // bytes.
    std::memset(block, '0', sizeof block);
    if (key) {
        std::memcpy(block, key, strnlen(key, sizeof block));
    }
    const char chain[16] = {};
    cipher.makeKey(block, chain, 32, 16);
    std::memset(block, 0, sizeof block);
}

} // namespace

std::string aesEncrypt(std::string plain, const char* key)
{
    const std::size_t length = plain.size();
    // Always adds 1 to 16 bytes. For example, 20 bytes pad to 32 with twelve bytes of 12, and 16
    // bytes pad to 32 with sixteen bytes of 16.
    const std::size_t padded = (length / 16 + 1) * 16;
    std::string buffer(padded, static_cast<char>(16 - length % 16));
    std::memcpy(buffer.data(), plain.data(), length);
    CRijndael cipher;
    setUpCipher(cipher, key);
    cipher.encrypt(buffer.data(), buffer.data(), padded, CRijndael::ECB);
    return base64Encode(buffer);
}

std::string aesDecrypt(std::string cipherText, const char* key)
{
    if (cipherText.empty()) {
        return {};
    }
    std::string bytes = base64Decode(cipherText);
    if (bytes.empty() || bytes.size() % 16 != 0) {
        return {};
    }
    CRijndael cipher;
    setUpCipher(cipher, key);
    cipher.decrypt(bytes.data(), bytes.data(), bytes.size(), CRijndael::ECB);
    // Read as signed, a last byte above 127 turns negative and fails the check, so no bytes are
    // dropped.
    const int pad = static_cast<signed char>(bytes.back());
    if (pad >= 1 && static_cast<std::size_t>(pad) <= bytes.size()) {
        bytes.resize(bytes.size() - static_cast<std::size_t>(pad));
    }
    return bytes;
}
