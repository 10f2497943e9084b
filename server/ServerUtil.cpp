/*
 * Implements the server's small helpers: random bytes, digits and bounded numbers from OpenSSL's
 * generator, hex SHA-256 and HMAC digests, compact JSON writing and strict parsing, UTF-8 checks,
 * query-string decoding, dotted version comparison, HTML and script escaping, and per-peer address
 * keys. The UTF-8 helpers share one decoder, decodeUtf8. Validation fails on the first byte it
 * rejects, while counting and the control check treat that byte as one code point. randomBelow and
 * randomDigits build on randomBytes, so a generator failure surfaces from all three as
 * std::runtime_error. The only state is function-local statics set up once on first use.
 */
#include "ServerUtil.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>

namespace asrv {

std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    // An empty request returns an empty string without calling RAND_bytes; any return other than 1
    // counts as failure.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(count)) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    return bytes;
}

std::uint64_t randomBelow(std::uint64_t bound)
{
    // Bounds 0 and 1 return 0 without drawing, which also keeps a bound of 0 away from the modulo
    // below.
    if (bound < 2) {
        return 0;
    }
    // Rejection keeps the draw uniform.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
        // The eight random bytes are folded big-endian into one 64-bit value.
        const std::string bytes = randomBytes(8);
        std::uint64_t value = 0;
        for (unsigned char c : bytes) {
            value = (value << 8) | c;
        }
        // limit is bound times the number of whole bound-sized runs in the 64-bit range, so values
        // below it give each remainder equally often. For bound 10, only the top six values, from
        // limit to UINT64_MAX, are drawn again.
        if (value < limit) {
            return value % bound;
        }
    }
}

std::string randomDigits(int count)
{
    std::string digits;
    // Each digit is drawn on its own, so leading zeros are kept and the length is exactly count; a
    // count of zero or less gives an empty string.
    for (int i = 0; i < count; ++i) {
        digits.push_back(static_cast<char>('0' + randomBelow(10)));
    }
    return digits;
}

std::string hexEncode(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // The high nibble comes first, so byte 0x3a becomes "3a".
        text.push_back(hex[c >> 4]);
        text.push_back(hex[c & 0x0F]);
    }
    return text;
}

std::string sha256Hex(const std::string& bytes)
{
    // Fetched once: OpenSSL 3 looks an implicit EVP_sha256() up on every
    // call, under a lock that request threads would share.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed fetch leaves the static null for the rest of the process, so every later call
    // throws as well.
    if (!sha256 || EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256, nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return hexEncode(std::string(reinterpret_cast<const char*>(digest), length));
}

std::string hmacSha256Hex(const std::string& key, const std::string& bytes)
{
    // A separate once-only fetch from the one in sha256Hex; both functions fail the same way when
    // it is null.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Key and message are passed with explicit sizes, so either may hold NUL bytes.
    if (!sha256 ||
        !HMAC(sha256, key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest, &length)) {
        throw std::runtime_error("HMAC-SHA256 is not available");
    }
    return hexEncode(std::string(reinterpret_cast<const char*>(digest), length));
}

std::string toJson(const Json::Value& value)
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    return Json::writeString(builder, value);
}

namespace {

// The length of the well-formed UTF-8 character at p (its shortest form, no
// surrogate, nothing above U+10FFFF), its code point in point; 0 when none
// starts there.
std::size_t decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& point)
{
    // Precondition: p < end, since *p is read before any bound check.
    const unsigned char c = *p;
    if (c < 0x80) {
        point = c;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // 0xc0 and 0xc1 are left out because they could only start overlong two-byte forms. Leads of
    // 0xf5 and above, and continuation bytes used as a lead, fall to the final branch and give 0.
    // Example: "é" is c3 a9, so point starts at 3 and becomes (3 << 6) | 0x29 = 0xe9.
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        point = c & 0x1fu;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        point = c & 0x0fu;
        low = c == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
        high = c == 0xed ? 0x9f : 0xbf; // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        point = c & 0x07u;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf; // up to U+10FFFF
    } else {
        return 0;
    }
    // The length test comes before reading p[1], so a character cut off at the end gives 0. The
    // narrowed range applies only to the second byte; the loop then checks every byte against the
    // full 0x80 to 0xbf range.
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xbf) {
            return 0;
        }
        point = (point << 6) | (p[i] & 0x3fu);
    }
    return length;
}

// The code points of UTF-8 text in turn; a byte that starts no well-formed
// character stands for itself. Returns false from fn to stop.
template <typename Fn>
void forEachCodePoint(const std::string& text, Fn fn)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        char32_t point = 0;
        std::size_t length = decodeUtf8(p, end, point);
        // The bad byte becomes the code point equal to its value. For example, a stray 0x85 byte
        // reads as U+0085, so hasControlOrBidi finds it.
        if (length == 0) {
            length = 1;
            point = *p;
        }
        p += length;
        if (!fn(point)) {
            return;
        }
    }
}

} // namespace

bool isValidUtf8(const std::string& text)
{
    // Unlike forEachCodePoint, the first byte that starts no well-formed character ends the check
    // with false; empty text is valid.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        char32_t point = 0;
        const std::size_t length = decodeUtf8(p, end, point);
        if (length == 0) {
            return false;
        }
        p += length;
    }
    return true;
}

std::size_t characterCount(const std::string& text)
{
    std::size_t count = 0;
    // Example: "aé" (three bytes) counts 2, and "a\xff" also counts 2.
    forEachCodePoint(text, [&count](char32_t) {
        ++count;
        return true;
    });
    return count;
}

bool hasControlOrBidi(const std::string& text)
{
    bool found = false;
    forEachCodePoint(text, [&found](char32_t c) {
        // The lambda returns !found, so the walk stops at the first match.
        found = c <= 0x1f || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
                (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        return !found;
    });
    return found;
}

bool parseJson(const std::string& text, Json::Value& value, std::string* error)
{
    // failIfExtra rejects text after the value, such as "{} x". Exceptions the reader throws are
    // turned into false with their message, which keeps the function from throwing.
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string message;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &message)) {
            if (error) {
                *error = message;
            }
            return false;
        }
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return false;
    }
    return true;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string percentDecode(const std::string& text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both hex digits must be present, so "%4" at the end stays literal. "%zz" copies the '%'
        // and goes on with the next byte. A decoded "%2B" stays '+', because escapes skip the plus
        // check.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

std::string percentEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Only letters, digits and "-_.~" pass through. Every other byte becomes an upper-case
        // %XX, so a space becomes "%20" and "é" becomes "%C3%A9".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

ParamList parseParams(const std::string& text, bool plusIsSpace)
{
    ParamList params;
    std::size_t start = 0;
    // The <= lets the loop reach the pair after the last '&'. Empty pairs from "&&" or a trailing
    // '&' are skipped, and empty text yields no params. Splitting comes before decoding, so "%26"
    // stays inside its value. Only the first '=' splits, so "x=a=b" gives (x, "a=b").
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            if (eq == std::string::npos) {
                params.emplace_back(percentDecode(pair, plusIsSpace), std::string());
            } else {
                params.emplace_back(percentDecode(pair.substr(0, eq), plusIsSpace),
                                    percentDecode(pair.substr(eq + 1), plusIsSpace));
            }
        }
        start = end + 1;
    }
    return params;
}

const std::string* findParam(const ParamList& params, const std::string& name)
{
    // A linear scan in which the first of duplicate names wins; the pointer is valid only while
    // params is unchanged.
    for (const Param& p : params) {
        if (p.first == name) {
            return &p.second;
        }
    }
    return nullptr;
}

namespace {

// Empty segments ("1..2", ".1", "1."), signs and letters fail. The 18-digit cap keeps std::stoull
// below 2^64, so it cannot throw. Numbers are appended to parts, which may be left partly filled
// on failure.
bool splitVersion(const std::string& text, std::vector<unsigned long long>& parts)
{
    if (text.empty()) {
        return false;
    }
    std::string number;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (number.empty() || number.size() > 18) {
                return false;
            }
            parts.push_back(std::stoull(number));
            number.clear();
        } else if (text[i] >= '0' && text[i] <= '9') {
            number.push_back(text[i]);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int compareVersions(const std::string& a, const std::string& b, bool* valid)
{
    std::vector<unsigned long long> left;
    std::vector<unsigned long long> right;
    // The && means b is not split when a already fails; invalid input then compares as 0.
    const bool ok = splitVersion(a, left) && splitVersion(b, right);
    if (valid) {
        *valid = ok;
    }
    if (!ok) {
        return 0;
    }
    // Padding the shorter list with zeros makes "1.0" equal "1.0.0". "1.10" against "1.9" compares
    // 10 with 9 and gives 1, and "1.01" equals "1.1".
    const std::size_t n = std::max(left.size(), right.size());
    left.resize(n, 0);
    right.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

// Both quote kinds are escaped, so the output fits in single- or double-quoted attributes as well
// as in text.
std::string htmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string jsString(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'' || c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool isLoopbackAddress(const std::string& host)
{
    // Only the exact name "localhost" counts; any other host must parse as an address. For IPv4,
    // that is any 127.x.x.x, and for IPv6 only ::1.
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

std::string peerKey(const std::string& address)
{
    // A link-local address carries its interface ("fe80::1%eth0"): the same
    // /64 on two links is two networks.
    const std::size_t zone = address.find('%');
    in6_addr v6{};
    // The zone is cut off before parsing, which inet_pton would reject. Text that is not IPv6,
    // plain IPv4 included, is returned unchanged.
    if (inet_pton(AF_INET6, address.substr(0, zone).c_str(), &v6) != 1) {
        return address;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        return inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text) ? std::string(text) : address;
    }
    // Zeroing the last eight bytes keeps the /64 prefix. "2001:db8:1:2:a:b:c:d" becomes
    // "2001:db8:1:2::/64", and "fe80::1%eth0" becomes "fe80::%eth0/64".
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), 0);
    if (!inet_ntop(AF_INET6, &v6, text, sizeof text)) {
        return address;
    }
    return std::string(text) + (zone == std::string::npos ? "" : address.substr(zone)) + "/64";
}

} // namespace asrv
