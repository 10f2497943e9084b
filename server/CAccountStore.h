#pragma once

// The one interface through which the account server keeps its data.
//
// Nothing outside an implementation of this class knows which database
// stands behind it: CSqliteStore is the embedded default, and a store shared
// by several server processes can take its place. Every operation is atomic
// on its own; the compare-and-set operations (ticket and SMS-code changes)
// report whether they applied, so two requests racing for one ticket or one
// code can never both win. Failures of the database throw CStoreError.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace asrv {

class CStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How an account was registered; the values the clients know.
enum RegType : int { RegPhone = 0, RegWechat = 1, RegQq = 2, RegDevice = 4 };

struct Account
{
    std::int64_t id = 0;
    std::string nickname;
    std::string avatar;
    std::string username;
    std::string bindPhone;
    std::string bindEmail;
    int regType = RegPhone;
};

// A way into an account: "device" (device code), "phone", "wechat" or "qq"
// (the stand-in login pages' user name).
struct Identity
{
    std::string kind;
    std::string key;
};

struct Session
{
    std::string tokenHash; // SHA-256 of the token, hex
    std::int64_t accountId = 0;
    std::string deviceCode;
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;
    bool revoked = false;
};

enum class TicketState { Pending, Scanned, Confirmed, Consumed };

// A login ticket ("ewm_id"): bound to the device that asked for it.
struct Ticket
{
    std::int64_t id = 0;
    std::string kind; // "ewm", "wechat" or "qq"
    std::string deviceCode;
    std::string macCode;
    TicketState state = TicketState::Pending;
    std::int64_t accountId = 0;
    std::int64_t createdAt = 0;
    std::int64_t expiresAt = 0;
    std::string pageUuid;     // the stand-in WeChat page's uuid
    std::string authCodeHash; // SHA-256 of the one-time code of a stand-in page callback
    std::string authUser;     // the identity the stand-in page confirmed
};

struct SmsCode
{
    std::string phone;
    std::string codeHash; // SHA-256 of salt + code, hex
    std::string salt;
    std::string deviceId;
    std::int64_t sentAt = 0;
    std::int64_t expiresAt = 0;
    int attempts = 0;
    bool used = false;
};

struct Product
{
    std::string id;
    std::string name;
    int scanLoginMethod = 0;
};

struct UpdateConfig
{
    std::string softId;
    std::string version;
    std::string url;
    std::string details;
    bool forceUpgrade = false;
    std::string sha256;
};

struct Recommendation
{
    std::string forSoftId; // the product whose strip shows it
    int position = 0;
    int id = 0;
    std::string name;
    std::string softIdentity;
    std::string url;
    std::string exeDownload;
    std::string hint;
    int status = 0;
    int downMode = 0;
};

// Where "t.php?act=<act>&name=<name>" leads; name "*" serves every product.
struct LinkTarget
{
    std::string act;
    std::string name;
    std::string url;
};

// An ad click that a device installation came from.
struct AdClick
{
    std::string deviceCode;
    std::string strategy;
    std::string bdVid;
    std::string qhclickid;
};

// Everything the seed file gives; replaced as a whole.
struct Catalogue
{
    std::vector<Product> products;
    std::vector<UpdateConfig> updates;
    std::vector<Recommendation> recommendations;
    std::vector<LinkTarget> links;
    std::vector<AdClick> adClicks;
};

// A report's text fields are stored cut to this many bytes (at a character's
// start), so that a bounded number of rows is bounded in size too.
inline constexpr std::size_t kReportFieldBytes = 256;

struct Report
{
    std::string kind; // "online", "event", "conversion", "link"
    std::string softId;
    std::string deviceCode;
    std::string detail;
    std::int64_t at = 0;
    std::string peer; // the address it came from
};

class CAccountStore
{
public:
    virtual ~CAccountStore() = default;

    // --- accounts ---
    // The account behind the identity; when there is none, creates one from
    // fresh (its id is assigned) and ties the identity to it, in one step.
    virtual Account accountForIdentity(const Identity& identity, const Account& fresh, std::int64_t now) = 0;
    virtual std::optional<Account> account(std::int64_t id) = 0;
    // Ties one more identity to an existing account; false when the identity
    // already belongs to another account.
    virtual bool addIdentity(const Identity& identity, std::int64_t accountId, std::int64_t now) = 0;
    virtual void updateAccount(const Account& account) = 0;
    virtual void setPasswordHash(std::int64_t accountId, const std::string& hash) = 0;

    // --- devices ---
    // Notes the device as seen at now. One not known yet is added, as added
    // from the address peer, only when that address added fewer than
    // newPerPeer devices in the last window seconds: check and count in one
    // step. False when the cap refused it.
    virtual bool touchDevice(const std::string& deviceCode, const std::string& softId,
                             const std::string& peer, std::int64_t now, int newPerPeer,
                             std::int64_t window) = 0;

    // --- sessions ---
    // Adds the session and, in one step with it, removes the sessions of
    // its device code and account beyond the kept newest (the new one among
    // them, whatever the clock says), so that logins at once cannot leave
    // more: a device code logs in without any credential.
    virtual void addSession(const Session& session, int kept) = 0;
    // The session with this token hash when it exists, is not revoked, has
    // not expired at now and its account exists; the account goes to
    // *account when given (one look-up for the common case).
    virtual std::optional<Session> liveSession(const std::string& tokenHash, std::int64_t now,
                                               Account* account = nullptr) = 0;
    virtual void revokeSession(const std::string& tokenHash) = 0;

    // --- tickets ---
    // False when the id is taken (the caller draws another).
    virtual bool addTicket(const Ticket& ticket) = 0;
    virtual std::optional<Ticket> ticket(std::int64_t id) = 0;
    virtual std::optional<Ticket> ticketByPageUuid(const std::string& uuid) = 0;
    // Moves the ticket from one state to the next; accountId, authCodeHash and
    // authUser are stored when given (non-zero / non-empty). False when the
    // ticket is not in state from.
    virtual bool moveTicket(std::int64_t id, TicketState from, TicketState to, std::int64_t accountId,
                            const std::string& authCodeHash, const std::string& authUser) = 0;
    virtual void setTicketPageUuid(std::int64_t id, const std::string& uuid) = 0;

    // --- SMS codes ---
    virtual std::optional<SmsCode> smsCode(const std::string& phone) = 0;
    // Replaces the phone's code.
    virtual void putSmsCode(const SmsCode& code) = 0;
    // Counts one SMS for the phone and device when, at now, the phone had
    // none in the last resendAfter seconds and the device fewer than
    // perDevice in the last window seconds: check and count in one step, so
    // requests at once cannot pass a limit together. The id of the count
    // (for releaseSmsSend), or 0 when a limit refused it.
    virtual std::int64_t reserveSmsSend(const std::string& phone, const std::string& deviceId,
                                        std::int64_t now, std::int64_t resendAfter, int perDevice,
                                        std::int64_t window) = 0;
    // Takes back a count whose message was not sent.
    virtual void releaseSmsSend(std::int64_t id) = 0;
    // When the phone was last sent a code, 0 when never.
    virtual std::int64_t lastSmsSend(const std::string& phone) = 0;
    // Counts a try against the code sent at sentAt, in one step with the
    // check: false (nothing counted) when that code is gone, used, expired
    // at now or already has maxAttempts tries.
    virtual bool addSmsAttempt(const std::string& phone, std::int64_t sentAt, int maxAttempts,
                               std::int64_t now) = 0;
    // Uses the code sent at sentAt once; false when it is gone, used or has
    // more than maxAttempts tries counted.
    virtual bool useSmsCode(const std::string& phone, std::int64_t sentAt, int maxAttempts) = 0;

    // --- products and what the seed file gives ---
    virtual void replaceCatalogue(const Catalogue& catalogue) = 0;
    virtual std::optional<Product> product(const std::string& id) = 0;
    virtual std::optional<UpdateConfig> updateConfig(const std::string& softId) = 0;
    // In the seed's order.
    virtual std::vector<Recommendation> recommendations(const std::string& forSoftId) = 0;
    // The target for act and name, else for act and "*".
    virtual std::optional<LinkTarget> link(const std::string& act, const std::string& name) = 0;
    virtual std::optional<AdClick> adClick(const std::string& deviceCode) = 0;

    // --- reports ---
    virtual void addReport(const Report& report) = 0;
    virtual int reportCount(const std::string& kind) = 0;
    // Keeps at most kept reports of each kind (t.php visits are one). Over
    // it, each address the reports came from keeps an even share (one that
    // holds less keeps all its own), and within an address each sender (a
    // device code, or none) likewise, its oldest rows going first: a flood
    // pushes out its own rows, not those of others. The rows removed.
    virtual int trimReports(std::int64_t kept) = 0;

    // --- upkeep ---
    // Removes what has expired at now (sessions, also revoked ones, tickets
    // and SMS codes), SMS send counts from before sendsFrom and reports
    // (t.php visits included) from before reportsFrom; the rows removed.
    virtual int prune(std::int64_t now, std::int64_t sendsFrom, std::int64_t reportsFrom) = 0;
    // When the store's journal is larger than above bytes, moves what it
    // holds into the store and shrinks it as far as readers let it; its size
    // in bytes afterwards (0 for a store without one).
    virtual std::int64_t checkpoint(std::int64_t above) = 0;
};

} // namespace asrv
