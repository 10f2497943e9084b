#pragma once

// AES-256 ECB with PKCS#7 padding, as Base64 text, under a text key: the
// format of the check record file, the settings' encrypted values and the
// request parameters.
//
// The key block is 32 '0' characters with the first (at most 32) bytes of
// the key, up to its first zero byte, copied over its start; a null key
// counts as empty.

#include <string>

std::string aesEncrypt(std::string plain, const char* key);
// The plain text, or "" when the text does not decode to a non-empty
// multiple of 16 bytes. A wrong key is not detected. The padding is read
// leniently (stored files rely on it): a last byte V in 1..N drops V bytes,
// any other value keeps all N bytes; the other pad bytes are not checked.
std::string aesDecrypt(std::string cipher, const char* key);
