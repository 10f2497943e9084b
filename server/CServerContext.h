#pragma once

// What the parts of the account server share: settings, store, clock, log,
// and the reply envelope every API path answers with.

#include "CAccountStore.h"
#include "CRequestLog.h"
#include "CServerOptions.h"
#include "ServerUtil.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace asrv {

// Wall-clock seconds that development mode can move forward, so tests see
// tickets, codes and sessions expire without waiting.
class CClock
{
public:
    std::int64_t now() const { return static_cast<std::int64_t>(std::time(nullptr)) + m_offset.load(); }
    void advance(std::int64_t seconds) { m_offset += seconds; }

private:
    std::atomic<std::int64_t> m_offset{0};
};

// Envelope codes. 403 is kept for a missing, unknown, expired or revoked
// session token: clients log out on it.
enum ApiCode : int {
    CodeOk = 0,
    CodeSessionInvalid = 403,
    CodeNotFound = 404,
    CodeCheckFailed = 1001,   // fixed parameters or headers do not verify
    CodeBadParameter = 1002,  // a parameter of the path is missing or malformed
    CodeNoUpdate = 1003,      // the caller has the newest version
    CodeNotConfigured = 1004, // SMS gateway, WeChat or QQ login not available
    CodeTooFrequent = 1005,   // SMS code asked for again too soon
    CodeWrongCode = 1006,     // SMS code wrong, expired, used or tried too often
    CodeTicket = 1007,        // login ticket unknown, expired, used or of another device
    CodeConflict = 1008,      // phone already bound to another account
    CodeUnknownProduct = 1009,
    CodeTooManyDevices = 1010, // too many new devices from one address (HTTP 429)
    CodeServerError = 1500
};

struct CServerContext
{
    CServerOptions options;
    std::string publicUrl;  // ends with "/"
    std::string wechatBase; // no trailing "/"
    std::string qqBase;
    CAccountStore* store = nullptr;
    CClock* clock = nullptr;
    CRequestLog* log = nullptr;
};

// Lifetimes and limits.
inline constexpr std::int64_t kSessionLifetime = 30 * 24 * 3600;
inline constexpr std::int64_t kTicketLifetime = 120;
inline constexpr std::int64_t kSmsLifetime = 300;
inline constexpr std::int64_t kSmsResendAfter = 60;
inline constexpr int kSmsPerDeviceHour = 10;
inline constexpr int kSmsMaxAttempts = 5;
inline constexpr std::int64_t kSmsCountWindow = 3600; // kSmsPerDeviceHour counts sends in it
// CServerOptions::newDevices counts the devices an address added in it.
inline constexpr std::int64_t kNewDeviceWindow = 3600;
// Reports and t.php visits are kept this long, and at most
// CServerOptions::reportRows of each kind (the newest): they need no login,
// so anyone could grow them.
inline constexpr std::int64_t kReportRetention = 90 * 24 * 3600;
// Upkeep: the WAL is checkpointed and cut down once it is larger than this,
// and expired rows are removed at this interval.
inline constexpr std::int64_t kWalLimit = 16 * 1024 * 1024;
inline constexpr int kPruneIntervalSeconds = 60;

// Writes {"code", "data", "msg"} as the reply.
void sendEnvelope(httplib::Response& res, int code, const Json::Value& data, const std::string& msg);
void sendHtml(httplib::Response& res, const std::string& html, int status = 200);
// The envelope code last written on this thread, for the request log.
std::string& lastEnvelopeCode();

// A new account's defaults for a registration type and display name.
Account freshAccount(int regType, const std::string& nickname);

// Creates a session for the account and returns its token: 64 hex digits
// of 32 random bytes; the store keeps only the token's SHA-256. The device
// code keeps the newest options.deviceSessions sessions of the account.
std::string issueSession(CServerContext& ctx, std::int64_t accountId, const std::string& deviceCode);

// Constant-time comparison of two digests.
bool sameDigest(const std::string& a, const std::string& b);

} // namespace asrv
