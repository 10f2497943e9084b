/*
 * Builds and checks the mac code, the access token and the ekey request tag, plus the Base64 and
 * check-digit helpers they share. Check digits always come from createCrcCode over unencoded text.
 * The mac code embeds nine hex digits of md5HexMixed, and the token wraps "<time>|<mac code>" in
 * Base64. Each verify function recomputes the check digits and character rules its create function
 * applied. createEkey draws every number and character through the caller's RandomDraw, and
 * verifyEkey parses the result from its end.
 */
#include "AccountProtocol.h"

#include "BuiltinSecrets.h"

#include <openssl/evp.h>

#include <cstring>

namespace proto {
namespace {

// "W", nine hex digits and two check digits: 1 + 9 + 2.
constexpr std::size_t kMacCodeLength = 12;
constexpr std::size_t kMacHexDigits = 9;

// Empty text is not decimal; this guards stol and stoll from signs and blanks.
bool isDecimal(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// strchr would match the set's terminating NUL, so '\0' is excluded first.
bool inSet(char c, const char* set)
{
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// A decimal text without leading zero whose value lies in [low, high].
bool decimalInRange(const std::string& text, int low, int high)
{
    // Nine digits always fit a long; a leading zero is refused, so "03072" does not pass as 3072.
    if (!isDecimal(text) || text.size() > 9 || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    const long value = std::stol(text);
    return value >= low && value <= high;
}

} // namespace

int createCrcCode(const std::string& bytes)
{
    return requestParamCheck(bytes.data(), bytes.size()) % 100;
}

std::string checkDigits(const std::string& bytes)
{
    const int code = createCrcCode(bytes);
    std::string digits(2, '0');
    // Code 7 becomes "07", code 42 becomes "42".
    digits[0] = static_cast<char>('0' + code / 10);
    digits[1] = static_cast<char>('0' + code % 10);
    return digits;
}

std::string md5HexMixed(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // For MD5 length becomes 16, giving 32 hex characters; each byte passes through md5MixByte
    // with its index before encoding.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        const std::uint8_t mixed = md5MixByte(digest[i], static_cast<int>(i));
        text.push_back(hex[mixed >> 4]);
        text.push_back(hex[mixed & 0x0F]);
    }
    return text;
}

std::string macCodeFromSerial(const std::string& serial)
{
    // The nine digits are upper-cased before checkDigits runs, so the check digits cover the
    // upper-case text verifyMacCode later sees.
    std::string digits = md5HexMixed(serial).substr(0, kMacHexDigits);
    for (char& c : digits) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return "W" + digits + checkDigits(digits);
}

bool verifyMacCode(const std::string& macCode)
{
    if (macCode.size() != kMacCodeLength || macCode[0] != 'W') {
        return false;
    }
    const std::string digits = macCode.substr(1, kMacHexDigits);
    for (char c : digits) {
        if (!isUpperHex(c)) {
            return false;
        }
    }
    // Compares the last two characters with the check digits recomputed from the nine hex digits.
    return macCode.substr(1 + kMacHexDigits) == checkDigits(digits);
}

std::string createAccessToken(std::int64_t unixTime, const std::string& macCode)
{
    // Time 1234567890 with a 12-character mac code gives 23 bytes, 32 Base64 characters, then two
    // check digits: 34.
    const std::string text = std::to_string(unixTime) + "|" + macCode;
    return base64Encode(text) + checkDigits(text);
}

bool verifyAccessToken(const std::string& token, const std::string& macCode, std::int64_t* unixTime)
{
    // The bounds keep substr below valid and cap the work on oversized input.
    if (token.size() < 3 || token.size() > 256) {
        return false;
    }
    std::string text;
    // The last two characters are check digits, not Base64.
    if (!base64Decode(token.substr(0, token.size() - 2), text)) {
        return false;
    }
    if (token.substr(token.size() - 2) != checkDigits(text)) {
        return false;
    }
    const std::size_t bar = text.find('|');
    // The time holds only digits, so everything after the first bar must equal macCode.
    if (bar == std::string::npos || text.substr(bar + 1) != macCode) {
        return false;
    }
    const std::string time = text.substr(0, bar);
    // Eighteen digits always fit int64, so stoll cannot overflow; a '-' fails isDecimal.
    if (!isDecimal(time) || time.size() > 18) {
        return false;
    }
    if (unixTime) {
        *unixTime = std::stoll(time);
    }
    return true;
}

std::string createEkey(const RandomDraw& draw)
{
    // draw(58368) gives 0..58367, so the lead is 3072..61439: four or five digits.
    std::string key = std::to_string(kEkeyLeadMin + static_cast<int>(draw(kEkeyLeadMax - kEkeyLeadMin + 1)));
    for (int i = 0; i < 4; ++i) {
        // sizeof - 1 leaves out the terminating NUL, so it is never drawn.
        key.push_back(kEkeyFirstSet[draw(sizeof(kEkeyFirstSet) - 1)]);
    }
    for (int i = 0; i < 4; ++i) {
        key.push_back(kEkeySecondSet[draw(sizeof(kEkeySecondSet) - 1)]);
    }
    key += std::to_string(kEkeyTailMin + static_cast<int>(draw(kEkeyTailMax - kEkeyTailMin + 1)));
    return key;
}

bool verifyEkey(const std::string& ekey)
{
    // Read from the end: the tail number and both character groups have a
    // fixed width, so the lead number is whatever remains.
    if (ekey.size() != 16 && ekey.size() != 17) {
        return false;
    }
    // A 17-character tag has its tail at 13, its second group at 9, its first group at 5, and a
    // five-digit lead.
    const std::size_t tailAt = ekey.size() - 4;
    const std::size_t secondAt = tailAt - 4;
    const std::size_t firstAt = secondAt - 4;
    for (std::size_t i = firstAt; i < secondAt; ++i) {
        if (!inSet(ekey[i], kEkeyFirstSet)) {
            return false;
        }
    }
    for (std::size_t i = secondAt; i < tailAt; ++i) {
        if (!inSet(ekey[i], kEkeySecondSet)) {
            return false;
        }
    }
    return decimalInRange(ekey.substr(0, firstAt), kEkeyLeadMin, kEkeyLeadMax) &&
           decimalInRange(ekey.substr(tailAt), kEkeyTailMin, kEkeyTailMax);
}

std::string base64Encode(const std::string& bytes)
{
    // Four characters per started group of three bytes: 22 bytes give 32.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

bool base64Decode(const std::string& text, std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) {
        return false;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Only the final group may carry padding.
        const bool last = i + 4 == text.size();
        unsigned value = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            unsigned sextet = 0;
            if (c == '=') {
                // Padding only in the last group's final one or two places.
                if (!last || j < 2 || (j == 2 && text[i + 3] != '=')) {
                    return false;
                }
                ++padding;
            } else {
                const char* at = c ? std::strchr(alphabet, c) : nullptr;
                // A character after padding, as in "QQ=A" at j == 3, also fails.
                if (!at || padding) {
                    return false;
                }
                sextet = static_cast<unsigned>(at - alphabet);
            }
            // Four sextets form 24 bits; padding places count as zero bits.
            value = (value << 6) | sextet;
        }
        out.push_back(static_cast<char>((value >> 16) & 0xFF));
        // Two padding signs leave one byte and one leaves two: "QQ==" decodes to "A".
        if (padding < 2) {
            out.push_back(static_cast<char>((value >> 8) & 0xFF));
        }
        if (padding < 1) {
            out.push_back(static_cast<char>(value & 0xFF));
        }
    }
    // bytes changes only when the whole text decodes.
    bytes.swap(out);
    return true;
}

} // namespace proto
