#pragma once

// Values that the account server shares with every deliverable. Each is
// defined here and nowhere else; changing one breaks the exchange with
// servers and files that use the old value.

#include <cstdint>
#include <cstddef>

// The mixing step of md5HexMixed: digest byte b at position i (0..15) becomes
//     rotl8(b ^ (0x5C + 0x1B * i mod 256), i mod 7 + 1)
// The position enters twice so that equal digest bytes at different places
// give different results. The server computes the same value for a device
// code it receives.
constexpr std::uint8_t md5MixByte(std::uint8_t byte, int position)
{
    const std::uint8_t mixed = byte ^ static_cast<std::uint8_t>(0x5C + 0x1B * position);
    const int shift = position % 7 + 1;
    return static_cast<std::uint8_t>((mixed << shift) | (mixed >> (8 - shift)));
}

// Default built-in key of encryptWithBuiltinKey (AES-192 CBC): 48 upper-case
// hex digits, 24 key bytes. A setting (setBuiltinKey) may replace it.
inline constexpr char kDefaultBuiltinKeyHex[] = "7A3F9C1E52D8B4066E2A91C7F03D5B8E4C16A2F97D0B3E58";
// Default built-in chain: 16 ASCII digits whose character codes are the 16
// chain bytes. A setting (setBuiltinChain) may replace it.
inline constexpr char kDefaultBuiltinChain[] = "3141592653589793";

// Encrypted request parameters (QRequestParam): the default AES key text (the
// setting network/param_key may replace it) and the 8-bit check value that
// precedes the cipher text. The check starts at kRequestParamCheckStart; for
// every byte: XOR it in, then eight times XOR kRequestParamCheckFeedback in
// when the top bit is set and shift left by one.
inline constexpr char kDefaultRequestParamKey[] = "QWPZ#@!+=~RTYVXB]{M}[]TRS-VBNMX?";
inline constexpr std::uint8_t kRequestParamCheckStart = 0xA7;
inline constexpr std::uint8_t kRequestParamCheckFeedback = 0x1D;

constexpr std::uint8_t requestParamCheck(const char* bytes, std::size_t length)
{
    std::uint8_t value = kRequestParamCheckStart;
    for (std::size_t i = 0; i < length; ++i) {
        value ^= static_cast<std::uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) {
            if (value & 0x80) {
                value ^= kRequestParamCheckFeedback;
            }
            value = static_cast<std::uint8_t>(value << 1);
        }
    }
    return value;
}
