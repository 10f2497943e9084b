#pragma once

// Small helpers of the account server: randomness, digests, JSON text,
// query strings, versions and time.

#include <json/json.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace asrv {

// Bytes from the operating system's generator (OpenSSL's RAND_bytes);
// throws std::runtime_error when it fails, because a guessable token or code
// is worse than a failed request.
std::string randomBytes(std::size_t count);
// A uniformly drawn number in [0, bound).
std::uint64_t randomBelow(std::uint64_t bound);
// count decimal digits drawn uniformly.
std::string randomDigits(int count);

std::string hexEncode(const std::string& bytes);
// Lower-case hex SHA-256 of bytes.
std::string sha256Hex(const std::string& bytes);
// Lower-case hex HMAC-SHA256 of bytes under key.
std::string hmacSha256Hex(const std::string& key, const std::string& bytes);

// Compact JSON with raw UTF-8.
std::string toJson(const Json::Value& value);
// Parses text into value; false (and a message) on malformed input. Never throws.
bool parseJson(const std::string& text, Json::Value& value, std::string* error = nullptr);

// One name=value pair of a query string or form body, decoded.
using Param = std::pair<std::string, std::string>;
using ParamList = std::vector<Param>;

// "%XX" decoding; plusIsSpace for form bodies. Malformed escapes stay as they are.
std::string percentDecode(const std::string& text, bool plusIsSpace);
std::string percentEncode(const std::string& text);
// Splits "a=1&b=&c" in order, decoding names and values. Query strings keep
// '+' as it is (the clients percent-encode); form bodies turn it into a blank.
ParamList parseParams(const std::string& text, bool plusIsSpace);
// The first value named name, or nullptr.
const std::string* findParam(const ParamList& params, const std::string& name);

// Compares dotted version texts number by number ("1.10" > "1.9", "1.0" ==
// "1.0.0"). False in valid when either text is not digits and dots.
int compareVersions(const std::string& a, const std::string& b, bool* valid = nullptr);

// Whether text is well-formed UTF-8: shortest forms, no surrogates, nothing
// above U+10FFFF.
bool isValidUtf8(const std::string& text);
// The characters (code points) of UTF-8 text, which is what a length rule
// in characters counts; each byte that starts no character counts as one.
std::size_t characterCount(const std::string& text);
// Whether UTF-8 text holds a control character (C0, DEL or C1: U+0000 to
// U+001F, U+007F to U+009F) or a bidirectional format character (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069): a stored value with
// one is cut short where it is read as a C string, or shows other than it
// is (U+202E shows what follows it reversed). The one check for stored text
// fields that people read back.
bool hasControlOrBidi(const std::string& text);

// HTML text escaping for the stand-in pages.
std::string htmlEscape(const std::string& text);
// Text for a JavaScript string literal in double quotes inside a <script>.
std::string jsString(const std::string& text);

bool isLoopbackAddress(const std::string& host);

// What the per-address rules (connections per peer, new devices per hour,
// the reports' shares) count a peer by: an IPv4 address as it is, also when
// it comes IPv4-mapped (::ffff:a.b.c.d, from a socket that takes both); an
// IPv6 address by its /64 ("2001:db8:1:2::/64"), since one client is given
// a whole /64 and could otherwise take a new address for every request.
// Anything else as it is.
std::string peerKey(const std::string& address);

} // namespace asrv
