#pragma once

// Development mode of the account server (loopback only):
// - the SMS outbox, a 0600 file of JSON lines that stands in for a gateway;
// - stand-in WeChat QR-connect and QQ OAuth pages, shaped as the login
//   dialogs expect them, and the account server's callback behind them;
// - /dev/ endpoints: confirm a QR scan, read the outbox, move the clock,
//   and echo the last request that was not a development one. They answer
//   only requests that carry this run's development key (header X-Dev-Key),
//   which the server writes to a 0600 file beside its database: codes and
//   the echo are no business of other local users.
// None of this exists outside development mode.

#include "CServerContext.h"

#include <mutex>
#include <optional>
#include <string>

namespace asrv {

struct ApiCall;

class CDevSupport
{
public:
    explicit CDevSupport(CServerContext& context);

    // Opens the outbox (created 0600) and writes a fresh development key to
    // keyPath(); false with a message when it cannot.
    bool open(std::string& error);
    // "<db>-dev-key"
    std::string keyPath() const { return m_ctx.options.db + "-dev-key"; }

    // Serves development paths; false for every other path.
    bool handle(ApiCall& call);
    // Keeps the request for /dev/last-request, its secrets redacted as the
    // request log redacts them (each with a digest keyed by the development
    // key, member "redacted"), and then the envelope code it was answered
    // with ("" for a reply that is not an envelope).
    void recordRequest(const ApiCall& call);
    void recordReply(const std::string& envelopeCode);

    // The "url" handed out with a new login ticket of its kind.
    std::string ticketUrl(const Ticket& ticket) const;
    // Appends the message to the outbox.
    bool deliverSms(const std::string& phone, const std::string& code, std::int64_t now, std::string& error);

private:
    // Whether the request carries the key; answers 403 when it does not.
    bool keyed(ApiCall& call, const ParamList& form);
    void lastRequest(ApiCall& call);
    void confirmScan(ApiCall& call);
    void scanPage(ApiCall& call);
    void outbox(ApiCall& call);
    void advanceClock(ApiCall& call);
    void ticketImage(ApiCall& call, const std::string& idText);
    void wechatPage(ApiCall& call);
    void wechatImage(ApiCall& call, const std::string& uuid);
    void wechatState(ApiCall& call);
    void qqPage(ApiCall& call);
    void qqLoginJump(ApiCall& call);
    void openCallback(ApiCall& call);

    // A ticket of the kind that is still open (not confirmed, used or
    // expired); answers an error page and gives nothing otherwise.
    std::optional<Ticket> openTicket(ApiCall& call, std::optional<Ticket> ticket, const std::string& kind,
                                     bool html);
    // A one-time code for the callback of a stand-in page, its hash stored.
    std::string issueAuthCode(const Ticket& ticket, const std::string& user);
    std::string callbackUrl() const { return m_ctx.publicUrl + "api/open-callback"; }

    CServerContext& m_ctx;
    std::string m_outboxPath;
    std::string m_key;        // the development key, as written to its file
    std::string m_keyDigest;  // SHA-256 of the development key
    std::string m_wechatPath; // path part of the WeChat base
    std::string m_qqPath;
    std::mutex m_mutex;
    Json::Value m_lastRequest; // null until a request came
};

} // namespace asrv
