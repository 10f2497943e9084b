#pragma once

// The values by which the account server tells this client's requests from
// others: the mac code, the access token and the request tag ("ekey").
//
// These rules are obfuscation, not authentication. Anyone holding a client
// can compute them; the server uses them only to drop traffic that was not
// built by one of our clients. Access to an account is guarded by the session
// token alone.
//
// The client builds the values (QUser) and the server verifies them; both
// link this library, so the two can never disagree.

#include <cstdint>
#include <functional>
#include <string>

namespace proto {

// The check number 0..99 of a byte sequence: the 8-bit request-parameter
// check (BuiltinSecrets.h) of the bytes, modulo 100.
int createCrcCode(const std::string& bytes);
// createCrcCode as two decimal digits with a leading zero.
std::string checkDigits(const std::string& bytes);

// 32 lower-case hex digits of the mixed MD5 digest (BuiltinSecrets.h);
// equal to the foundation's md5HexMixed.
std::string md5HexMixed(const std::string& bytes);

// The serial used when the machine reports no disk identifier.
inline constexpr char kDefaultDiskSerial[] = "1238954455";

// "W" + the first 9 upper-case hex digits of md5HexMixed(serial) + the two
// check digits of those 9 characters: 12 characters.
std::string macCodeFromSerial(const std::string& serial);
bool verifyMacCode(const std::string& macCode);

// Base64("<unix time>|<mac code>") followed by the two check digits of the
// text before encoding; 34 characters for a ten-digit time.
std::string createAccessToken(std::int64_t unixTime, const std::string& macCode);
// True when the token is well formed, its check digits match and it names
// macCode. The time inside is stored in *unixTime when given.
bool verifyAccessToken(const std::string& token, const std::string& macCode,
                       std::int64_t* unixTime = nullptr);

// The request tag: a number of kEkeyLeadMin..kEkeyLeadMax, four characters of
// kEkeyFirstSet, four of kEkeySecondSet, a number of kEkeyTailMin..kEkeyTailMax.
inline constexpr int kEkeyLeadMin = 3072;
inline constexpr int kEkeyLeadMax = 61439;
inline constexpr char kEkeyFirstSet[] = "K7M2QX9RT4W";       // 11
inline constexpr char kEkeySecondSet[] = "P9N4ZL8D6VS2YJ5H"; // 16
inline constexpr int kEkeyTailMin = 1024;
inline constexpr int kEkeyTailMax = 8191;

// draw(n) returns a uniformly drawn number in [0, n).
using RandomDraw = std::function<unsigned(unsigned)>;
std::string createEkey(const RandomDraw& draw);
bool verifyEkey(const std::string& ekey);

// Standard Base64 with padding; decode is strict (no blanks, padding only at
// the end) and reports failure.
std::string base64Encode(const std::string& bytes);
bool base64Decode(const std::string& text, std::string& bytes);

} // namespace proto
