/*
 * Runs the account service's HTTP or HTTPS API. The constructor builds a guarded httplib server,
 * installs its pre-routing, error, logging and exception handlers, and sends every GET and POST to
 * dispatch(). dispatch() checks the text for UTF-8, lets the development support answer first,
 * handles the product-information prefix, then looks the path up in m_routes and runs the
 * fixed-parameter check and the session check before the handler. Handlers answer with
 * sendEnvelope(), whose code a thread-local carries to the logger. bind() must come before run();
 * run() blocks in listen and keeps an upkeep thread going until stop() ends it.
 */
#include "CAccountServer.h"

#include "CDevSupport.h"
#include "CGuardedServer.h"

#include "AccountProtocol.h"

#include "CPngImage.h"

#include <httplib.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

namespace asrv {

// --- shared helpers ---------------------------------------------------------

std::string& lastEnvelopeCode()
{
    // One per server thread, and a thread serves one request at a time, so the logger reads the
    // code its own request's handler set. The pre-routing handler clears it at the start of each
    // routed request, so a request answered without an envelope logs an empty code.
    thread_local std::string code;
    return code;
}

// The HTTP status is always set to 200 and the outcome travels in "code". A caller that wants
// another status sets res.status after the call, as the 404, 429 and 500 paths do. The code is
// also kept as decimal text for the access log.
void sendEnvelope(httplib::Response& res, int code, const Json::Value& data, const std::string& msg)
{
    Json::Value envelope(Json::objectValue);
    envelope["code"] = code;
    envelope["data"] = data;
    envelope["msg"] = msg;
    res.status = 200;
    res.set_content(toJson(envelope), "application/json; charset=utf-8");
    lastEnvelopeCode() = std::to_string(code);
}

// Used for the pages a browser opens directly; no-store keeps the answer out of caches.
void sendHtml(httplib::Response& res, const std::string& html, int status)
{
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
    // The stand-in pages are never framed by other sites.
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cache-Control", "no-store");
}

// The template that accountForIdentity() is given for the case where no account holds the identity
// yet; the other fields keep Account's defaults.
Account freshAccount(int regType, const std::string& nickname)
{
    Account a;
    a.regType = regType;
    a.nickname = nickname;
    return a;
}

// The client receives the 64 hex characters of 32 random bytes; the store keeps only their
// SHA-256, so requireSession() hashes the presented token the same way to find it. The session
// expires kSessionLifetime after its creation, and addSession() is given the per-device session
// limit.
std::string issueSession(CServerContext& ctx, std::int64_t accountId, const std::string& deviceCode)
{
    const std::string token = hexEncode(randomBytes(32));
    Session session;
    session.tokenHash = sha256Hex(token);
    session.accountId = accountId;
    session.deviceCode = deviceCode;
    session.createdAt = ctx.clock->now();
    session.expiresAt = session.createdAt + kSessionLifetime;
    ctx.store->addSession(session, ctx.options.deviceSessions);
    return token;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ. Only the lengths are compared
// openly, and both sides here are hex SHA-256 digests of the same length.
bool sameDigest(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// An absent parameter and an empty one both give an empty string here; has() tells them apart.
std::string ApiCall::param(const std::string& name) const
{
    const std::string* value = findParam(query, name);
    return value ? *value : std::string();
}

std::string ApiCall::header(const std::string& name) const
{
    return req.get_header_value(name);
}

// The key used for per-address counts and for the peer field of reports.
std::string ApiCall::peer() const
{
    return peerKey(req.remote_addr);
}

namespace {

// ASCII digits only, with no dependence on the locale and no negative char passed to std::isdigit.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A mainland mobile number: 11 digits, "1" and then 3 to 9.
bool validPhone(const std::string& phone)
{
    // For "13800138000": 11 characters, '1' first, '3' second, all digits, so it passes. The size
    // test comes first, so phone[1] is read only when it exists.
    return phone.size() == 11 && phone[0] == '1' && phone[1] >= '3' && phone[1] <= '9' &&
           std::all_of(phone.begin(), phone.end(), isDigit);
}

// Device codes are registry "guid" values or 32 hex digits.
bool validDeviceCode(const std::string& code)
{
    // At most 64 characters of letters, digits, braces, '_' and '-', so a braced GUID of 38
    // characters fits; an empty code is refused.
    return !code.empty() && code.size() <= 64 && std::all_of(code.begin(), code.end(), [](char c) {
        return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '{' || c == '}' ||
               c == '_' || c == '-';
    });
}

// Keeps the first three and the last four characters: "13800138000" gives "138****8000". Callers
// pass numbers that passed validPhone() or were stored after it, so the string always has 11
// characters.
std::string maskedPhone(const std::string& phone)
{
    return phone.substr(0, 3) + "****" + phone.substr(phone.size() - 4);
}

// Each code gets its own random salt, and "|" keeps the three fields from running into each other.
std::string smsHash(const std::string& salt, const std::string& phone, const std::string& code)
{
    return sha256Hex(salt + "|" + phone + "|" + code);
}

// Gives "pbkdf2-sha256$200000$" followed by 32 hex digits of salt, "$" and 64 hex digits of key.
// The salt is new on every call, so the same password never gives the same string twice.
std::string passwordHash(const std::string& password)
{
    const int iterations = 200000;
    const std::string salt = randomBytes(16);
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), sizeof key, key) != 1) {
        // The exception handler turns this into a 500 answer with the server-error envelope.
        throw std::runtime_error("PBKDF2 failed");
    }
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + hexEncode(salt) + "$" +
           hexEncode(std::string(reinterpret_cast<const char*>(key), sizeof key));
}

// Both the name and the value of each parameter must be UTF-8.
bool validParams(const ParamList& params)
{
    return std::all_of(params.begin(), params.end(),
                       [](const Param& p) { return isValidUtf8(p.first) && isValidUtf8(p.second); });
}

} // namespace

// --- set-up -----------------------------------------------------------------

CAccountServer::CAccountServer(CServerContext context) : m_ctx(std::move(context))
{
    // Only the per-peer connection count and the thread count come from the options; bodyBytes and
    // keepAliveRequests keep the values GuardLimits gives them.
    GuardLimits limits;
    limits.connectionsPerPeer = static_cast<std::size_t>(m_ctx.options.peerConnections);
    limits.threads = static_cast<std::size_t>(m_ctx.options.threads);
    // Logs a connection that the guard dropped before any request was read, with "-" for method
    // and target and the guard's status.
    const auto cutOff = [this](const std::string& peer, int status) {
        m_ctx.log->write(peer, "-", "-", status, "", 0);
    };
    // With TLS the certificate and key paths go to the SSL server; whether they could be loaded is
    // checked in bind() through is_valid().
    if (m_ctx.options.tls()) {
        auto server = std::make_unique<TGuardedServer<httplib::SSLServer>>(
            limits, m_ctx.options.tlsCert.c_str(), m_ctx.options.tlsKey.c_str());
        server->onCutOff = cutOff;
        m_server = std::move(server);
    } else {
        auto server = std::make_unique<TGuardedServer<httplib::Server>>(limits);
        server->onCutOff = cutOff;
        m_server = std::move(server);
    }
    // The same limit that the pre-routing handler compares Content-Length with.
    m_server->set_payload_max_length(limits.bodyBytes);
    // Only for the Keep-Alive header of answers: the guard counts.
    m_server->set_keep_alive_max_count(limits.keepAliveRequests);
    m_server->set_tcp_nodelay(true);
    m_server->set_pre_routing_handler([limits](const httplib::Request& req, httplib::Response& res) {
        lastEnvelopeCode().clear();
        // Refused before the body is read, which is then left unread: the
        // connection ends after the answer. A compressed body could unpack
        // to any size.
        const std::string encoding = req.get_header_value("Content-Encoding");
        const bool compressed = !encoding.empty() && encoding != "identity";
        // A missing Content-Length reads as 0, so only a declared length above the limit counts.
        const bool tooLarge = req.get_header_value<std::uint64_t>("Content-Length") > limits.bodyBytes;
        if (compressed || tooLarge) {
            // When the body is both compressed and too large, 415 wins.
            res.status = compressed ? 415 : 413;
            if (CGuardedStream* stream = CGuardedStream::current()) {
                stream->closeAfterResponse();
            }
            // Handled skips routing, so the request is answered with the status alone and no
            // envelope.
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The guard fails a read that passes a limit, which the library answers
    // with 400; the answer names the limit. After a refusal the rest of the
    // request cannot be told from the next one: the connection ends.
    const httplib::Server::HandlerWithResponse nameLimit = [](const httplib::Request&,
                                                              httplib::Response& res) {
        CGuardedStream* stream = CGuardedStream::current();
        if (!stream) {
            // Without a guarded stream there is no fault to read and nothing to close.
            return httplib::Server::HandlerResponse::Unhandled;
        }
        // Recasts the library's 400 by the guard's fault, for example a header block past the
        // limit becomes 431. BadFraming and None keep 400, but the connection still ends.
        if (res.status == 400) {
            switch (stream->fault()) {
            case GuardFault::HeaderTooLarge:
                res.status = 431;
                break;
            case GuardFault::BodyTooLarge:
                res.status = 413;
                break;
            case GuardFault::Deadline:
            case GuardFault::Preempted:
                res.status = 408;
                break;
            case GuardFault::BadFraming:
            case GuardFault::None:
                break;
            }
            stream->closeAfterResponse();
        }
        // After a refused request line the library reads the header block
        // but not the body, which would be taken for the next request.
        if (res.status == 414) {
            // 414 is not a guard fault, so the close is asked for here separately.
            stream->closeAfterResponse();
        }
        if (stream->closing()) {
            // Tells the client that the connection ends, so it does not send its next request on
            // it.
            res.set_header("Connection", "close");
        }
        return httplib::Server::HandlerResponse::Unhandled;
    };
    m_server->set_error_handler(nameLimit);
    m_server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        // A request cut off in its header block has no peer filled in yet.
        const CGuardedStream* stream = CGuardedStream::current();
        // Falls back to the stream's own address for requests that were cut off before the peer
        // was filled in.
        std::string peer = req.remote_addr;
        int port = 0;
        if (peer.empty() && stream) {
            stream->get_remote_ip_and_port(peer, port);
        }
        // Time since the stream started, in microseconds, or 0 when there is no guarded stream.
        const auto micros = stream ? std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - stream->started())
                                         .count()
                                   : 0;
        m_ctx.log->write(peer, req.method, req.target, res.status, lastEnvelopeCode(), micros);
    });
    // Logs the failure with its path, while the client gets only the generic server-error
    // envelope. sendEnvelope() sets 200, so the status is set to 500 after it.
    m_server->set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown failure";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            m_ctx.log->note("failure on " + req.path + ": " + what);
            sendEnvelope(res, CodeServerError, Json::Value(), "服务器内部错误");
            res.status = 500;
        });
    // The catch-all patterns send every GET and POST path to dispatch(), which does its own
    // lookup, so httplib's route matching never decides a 404 for those methods.
    const auto entry = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    m_server->Get(".*", entry);
    m_server->Post(".*", entry);

    // Paths whose fixed parameters are checked and whose session is needed.
    route("/api/login_device", false, false, [this](ApiCall& c) { loginDevice(c); });
    // The flags are fixedChecks and then needsSession. The device login checks its own parameters,
    // and the product-information path is matched by prefix in dispatch() rather than here.
    route("/api/mem_profile", true, true, [this](ApiCall& c) { memProfile(c); });
    route("/api/ewm", true, false, [this](ApiCall& c) { loginTicket(c, "ewm"); });
    route("/api/open-wx-login", true, false, [this](ApiCall& c) { loginTicket(c, "wechat"); });
    route("/api/get_qq_site", true, false, [this](ApiCall& c) { loginTicket(c, "qq"); });
    route("/api/getToken", true, false, [this](ApiCall& c) { getToken(c); });
    route("/api/sms", true, false, [this](ApiCall& c) { sendSms(c); });
    route("/api/login_phone", true, false, [this](ApiCall& c) { loginPhone(c); });
    route("/api/config/update", true, false, [this](ApiCall& c) { updateCheck(c); });
    route("/api/config/soft_down", true, false, [this](ApiCall& c) { installInfo(c); });
    route("/api/product/recommend", true, false, [this](ApiCall& c) { recommend(c); });
    route("/api/report/online", true, false, [this](ApiCall& c) { report(c, "online"); });
    route("/api/report/event", true, false, [this](ApiCall& c) { report(c, "event"); });
    route("/api/ocpcRecord", true, false, [this](ApiCall& c) { ocpcRecord(c); });
    route("/api/popularize/baidu", true, false, [this](ApiCall& c) { popularize(c); });
    route("/api/logout", true, true, [this](ApiCall& c) { logout(c); });
    route("/api/bind-phone", true, true, [this](ApiCall& c) { bindPhone(c); });
    route("/api/bind-email", true, true, [this](ApiCall& c) { bindEmail(c); });
    route("/api/set-pwd", true, true, [this](ApiCall& c) { setPassword(c); });
    // Neither of these two checks parameters, so a plain browser request reaches them.
    route("/t.php", false, false, [this](ApiCall& c) { linkRedirect(c); });
    route("/avatar/default.png", false, false, [this](ApiCall& c) { defaultAvatar(c); });
}

CAccountServer::~CAccountServer() = default;

// Registering a path a second time replaces its earlier route.
void CAccountServer::route(const std::string& path, bool fixedChecks, bool needsSession, Handler handler)
{
    m_routes[path] = Route{fixedChecks, needsSession, std::move(handler)};
}

// Must run before run(). The error text is filled only when false is returned.
bool CAccountServer::bind(std::string& error)
{
    if (!m_server->is_valid()) {
        error =
            "cannot use the TLS certificate " + m_ctx.options.tlsCert + " and key " + m_ctx.options.tlsKey;
        return false;
    }
    // Port 0 lets the system choose the port, and the chosen one is kept in m_port; a failed bind
    // leaves m_port at or below 0.
    if (m_ctx.options.port == 0) {
        m_port = m_server->bind_to_any_port(m_ctx.options.listen);
    } else {
        m_port = m_server->bind_to_port(m_ctx.options.listen, m_ctx.options.port) ? m_ctx.options.port : -1;
    }
    if (m_port <= 0) {
        error = "cannot listen on " + m_ctx.options.listen + " port " + std::to_string(m_ctx.options.port);
        return false;
    }
    if (m_ctx.options.publicUrl.empty()) {
        const bool v6 = m_ctx.options.listen.find(':') != std::string::npos;
        const std::string host = v6 ? "[" + m_ctx.options.listen + "]" : m_ctx.options.listen;
        m_ctx.publicUrl = std::string(m_ctx.options.tls() ? "https://" : "http://") + host + ":" +
                          std::to_string(m_port) + "/";
    } else {
        m_ctx.publicUrl = m_ctx.options.publicUrl;
        if (m_ctx.publicUrl.back() != '/') {
            m_ctx.publicUrl.push_back('/');
        }
    }
    const auto base = [this](const std::string& given, const char* fallback) {
        std::string url = given.empty() ? m_ctx.publicUrl + fallback : given;
        while (!url.empty() && url.back() == '/') {
            url.pop_back();
        }
        return url;
    };
    m_ctx.wechatBase = base(m_ctx.options.wechatBase, "dev/wx");
    m_ctx.qqBase = base(m_ctx.options.qqBase, "dev/qq");
    // The development support exists only in dev mode; without it the ticket and SMS paths answer
    // that they are not configured. A failure to open it fails bind().
    if (m_ctx.options.dev) {
        m_dev = std::make_unique<CDevSupport>(m_ctx);
        if (!m_dev->open(error)) {
            return false;
        }
    }
    return true;
}

// m_running is set before the upkeep thread starts, so its loop runs at least one pass.
// listen_after_bind() blocks until stop(); clearing the flag and notifying then wakes the upkeep
// wait at once, so join() waits at most for the pass under way. The result of listen is returned.
bool CAccountServer::run()
{
    {
        std::lock_guard<std::mutex> lock(m_upkeepMutex);
        m_running = true;
    }
    std::thread upkeep([this] { upkeepLoop(); });
    const bool served = m_server->listen_after_bind();
    {
        std::lock_guard<std::mutex> lock(m_upkeepMutex);
        m_running = false;
    }
    m_upkeepWake.notify_all();
    upkeep.join();
    return served;
}

// Makes listen_after_bind() in run() return, which in turn ends the upkeep thread.
void CAccountServer::stop()
{
    m_server->stop();
}

// The mutex guards only m_running. It is released during store work so that run() can clear the
// flag without waiting, and wait_for() sleeps up to one second or until the flag is cleared.
void CAccountServer::upkeepLoop()
{
    // Starts at the present, so the first pass also prunes.
    auto nextPrune = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_upkeepMutex);
    while (m_running) {
        lock.unlock();
        try {
            // Under steady load readers always hold the WAL, and without a
            // truncating checkpoint it only grows.
            m_ctx.store->checkpoint(kWalLimit);
            // Each second, so that a flood overshoots by one second's rows at most.
            m_ctx.store->trimReports(m_ctx.options.reportRows);
            if (std::chrono::steady_clock::now() >= nextPrune) {
                const std::int64_t now = m_ctx.clock->now();
                // Removes what is older than the SMS counting window or the report retention,
                // measured on the service clock.
                m_ctx.store->prune(now, now - kSmsCountWindow, now - kReportRetention);
                nextPrune = std::chrono::steady_clock::now() + std::chrono::seconds(kPruneIntervalSeconds);
            }
        } catch (const std::exception& e) {
            // A failing pass is logged and the loop goes on, so one store error does not end
            // upkeep.
            m_ctx.log->note(std::string("upkeep: ") + e.what());
        }
        lock.lock();
        m_upkeepWake.wait_for(lock, std::chrono::seconds(1), [this] { return !m_running; });
    }
}

// --- dispatch and checks ----------------------------------------------------

void CAccountServer::dispatch(const httplib::Request& req, httplib::Response& res)
{
    // Query parameters come from the raw target after its first '?'; a form body is parsed only
    // for the UTF-8 check, and only when the Content-Type starts with the form type.
    const std::size_t mark = req.target.find('?');
    ApiCall call{req,
                 res,
                 parseParams(mark == std::string::npos ? std::string() : req.target.substr(mark + 1), false),
                 req.path,
                 Session(),
                 Account()};
    // Text that is not UTF-8 would be stored, and written back into JSON
    // replies that are then not JSON.
    if (!isValidUtf8(call.path) || !validParams(call.query) ||
        (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == 0 &&
         !validParams(parseParams(req.body, true)))) {
        sendEnvelope(res, CodeBadParameter, Json::Value(), "参数不是有效的UTF-8文本");
        return;
    }
    // The echo of the last request also tells how it was answered.
    struct ReplyNote
    {
        CDevSupport* dev = nullptr;
        // Runs on every return once it is armed, so recordReply() sees the code of whichever path
        // answered. Requests answered by the development support itself are not recorded, since
        // the note is armed after that.
        ~ReplyNote()
        {
            if (dev) {
                dev->recordReply(lastEnvelopeCode());
            }
        }
    } replyNote;
    if (m_dev) {
        if (m_dev->handle(call)) {
            return;
        }
        m_dev->recordRequest(call);
        replyNote.dev = m_dev.get();
    }
    // The product information path carries the product id: "/api/product/info/<id>/".
    static const std::string infoPrefix = "/api/product/info/";
    // "/api/product/info/42/" gives id "42". The size test requires at least one character between
    // the prefix and the final '/'. An id holding '/', as in "/api/product/info/a/b/", answers
    // 404. When checkFixed() fails it has already answered. Without the final '/', the path falls
    // through to the route table and gets 404 there.
    if (call.path.compare(0, infoPrefix.size(), infoPrefix) == 0 &&
        call.path.size() > infoPrefix.size() + 1 && call.path.back() == '/') {
        const std::string id = call.path.substr(infoPrefix.size(), call.path.size() - infoPrefix.size() - 1);
        if (id.find('/') == std::string::npos && checkFixed(call)) {
            productInfo(call, id);
        } else if (id.find('/') != std::string::npos) {
            sendEnvelope(res, CodeNotFound, Json::Value(), "not found");
            res.status = 404;
        }
        return;
    }
    // Exact path match only: a trailing slash or a different case does not find a route.
    const auto found = m_routes.find(call.path);
    if (found == m_routes.end()) {
        sendEnvelope(res, CodeNotFound, Json::Value(), "not found");
        res.status = 404;
        return;
    }
    const Route& r = found->second;
    // The fixed checks run before the session lookup, so a request that fails them never reaches
    // the session store.
    if (r.fixedChecks && !checkFixed(call)) {
        return;
    }
    if (r.needsSession && !requireSession(call)) {
        return;
    }
    r.handler(call);
}

// All eight parameters must be present, even when empty, and then each is checked in this order,
// the first failure naming its field. "token" must be present on every checked route, including
// those needing no session. The os parameter must be "1" and the os header "win", and
// source_soft_id must equal the "soft" header and name a known product. Every refusal is
// CodeCheckFailed with HTTP 200.
bool CAccountServer::checkFixed(ApiCall& call)
{
    const auto refuse = [&call](const std::string& what) {
        sendEnvelope(call.res, CodeCheckFailed, Json::Value(), "请求校验失败：" + what);
        return false;
    };
    for (const char* name :
         {"mac_code", "os", "source", "device_code", "source_soft_id", "token", "api_version", "ekey"}) {
        if (!call.has(name)) {
            return refuse(std::string("缺少参数 ") + name);
        }
    }
    const std::string mac = call.param("mac_code");
    if (!proto::verifyMacCode(mac)) {
        return refuse("mac_code");
    }
    if (call.param("os") != "1" || call.header("os") != "win") {
        return refuse("os");
    }
    if (call.param("api_version") != "2") {
        return refuse("api_version");
    }
    if (!proto::verifyEkey(call.param("ekey"))) {
        return refuse("ekey");
    }
    if (!proto::verifyAccessToken(call.header("accessToken"), mac)) {
        return refuse("accessToken");
    }
    const std::string soft = call.param("source_soft_id");
    if (soft.empty() || call.header("soft") != soft || !knownProduct(soft)) {
        return refuse("source_soft_id");
    }
    if (!validDeviceCode(call.param("device_code"))) {
        return refuse("device_code");
    }
    return true;
}

bool CAccountServer::requireSession(ApiCall& call)
{
    // An empty token skips the store lookup. Otherwise the SHA-256 of the token is looked up as of
    // the current time, and on success the store also fills call.account, which memProfile and the
    // binding handlers read.
    const std::string token = call.param("token");
    if (!token.empty()) {
        const std::optional<Session> session =
            m_ctx.store->liveSession(sha256Hex(token), m_ctx.clock->now(), &call.account);
        if (session) {
            call.session = *session;
            return true;
        }
    }
    sendEnvelope(call.res, CodeSessionInvalid, Json::Value(), "登录已失效，请重新登录");
    return false;
}

// Only known ids are cached, so an unknown one is looked up in the store on each call and becomes
// known once the product is added. Hits need only the shared lock. Two threads may both insert the
// same id, which leaves the set unchanged. An empty id is refused without a lookup.
bool CAccountServer::knownProduct(const std::string& id)
{
    {
        std::shared_lock<std::shared_mutex> lock(m_productsMutex);
        if (m_knownProducts.count(id)) {
            return true;
        }
    }
    if (id.empty() || !m_ctx.store->product(id)) {
        return false;
    }
    std::unique_lock<std::shared_mutex> lock(m_productsMutex);
    m_knownProducts.insert(id);
    return true;
}

// --- accounts and login -----------------------------------------------------

void CAccountServer::loginDevice(ApiCall& call)
{
    // This request carries only its own six parameters; "mac_code" holds
    // the device code.
    for (const char* name : {"curr_ver", "device_id", "mac_code", "os", "soft_id", "source"}) {
        if (!call.has(name)) {
            sendEnvelope(call.res, CodeCheckFailed, Json::Value(),
                         std::string("请求校验失败：缺少参数 ") + name);
            return;
        }
    }
    // Here "mac_code" carries the device code, "soft_id" must name a known product and "os" must
    // be "1".
    const std::string deviceCode = call.param("mac_code");
    const std::string softId = call.param("soft_id");
    if (call.param("os") != "1" || !validDeviceCode(deviceCode) || !knownProduct(softId)) {
        sendEnvelope(call.res, CodeCheckFailed, Json::Value(), "请求校验失败");
        return;
    }
    const std::int64_t now = m_ctx.clock->now();
    // Each new device gets an account and a session without any credential:
    // their number from one address (an IPv6 one by its /64) is capped, a
    // known device always passes; its sessions are capped in issueSession.
    if (!m_ctx.store->touchDevice(deviceCode, softId, call.peer(), now, m_ctx.options.newDevices,
                                  kNewDeviceWindow)) {
        // The envelope sets 200, so the 429 comes after it.
        sendEnvelope(call.res, CodeTooManyDevices, Json::Value(), "新设备登录过多，请稍后再试");
        call.res.status = 429;
        return;
    }
    // Finds or creates the account that holds the ("device", code) identity. A new one has an
    // empty nickname and gets a fixed prefix plus its id, saved so this happens only once.
    Account account =
        m_ctx.store->accountForIdentity({"device", deviceCode}, freshAccount(RegDevice, ""), now);
    if (account.nickname.empty()) {
        account.nickname = "游客" + std::to_string(account.id);
        m_ctx.store->updateAccount(account);
    }
    Json::Value data(Json::objectValue);
    data["token"] = issueSession(m_ctx, account.id, deviceCode);
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::memProfile(ApiCall& call)
{
    // Filled by requireSession(), since this route needs a session.
    const Account& account = call.account;
    Json::Value data(Json::objectValue);
    data["uid"] = static_cast<Json::Int64>(account.id);
    data["nickname"] = account.nickname;
    // With no avatar of its own, the account shows the picture that defaultAvatar() serves under
    // the public URL.
    data["avatar"] = account.avatar.empty() ? m_ctx.publicUrl + "avatar/default.png" : account.avatar;
    data["username"] = account.username;
    // The stored phone is never sent in full.
    data["bind_phone"] = account.bindPhone.empty() ? std::string() : maskedPhone(account.bindPhone);
    data["bind_email"] = account.bindEmail;
    data["reg_type"] = account.regType;
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::productInfo(ApiCall& call, const std::string& productId)
{
    const std::optional<Product> product = m_ctx.store->product(productId);
    if (!product) {
        sendEnvelope(call.res, CodeUnknownProduct, Json::Value(), "未知产品");
        return;
    }
    Json::Value data(Json::objectValue);
    data["scan_login_method"] = product->scanLoginMethod;
    data["name"] = product->name;
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::loginTicket(ApiCall& call, const std::string& kind)
{
    // Tickets need the development support for their URLs; the message names QQ only for kind "qq"
    // and WeChat for every other kind.
    if (!m_dev) {
        sendEnvelope(call.res, CodeNotConfigured, Json::Value(),
                     kind == "qq" ? "QQ登录未配置" : "微信登录未配置");
        return;
    }
    Ticket ticket;
    ticket.kind = kind;
    ticket.deviceCode = call.param("device_code");
    ticket.macCode = call.param("mac_code");
    ticket.createdAt = m_ctx.clock->now();
    ticket.expiresAt = ticket.createdAt + kTicketLifetime;
    // Random ids that fit the clients' int; a taken one is drawn again.
    do {
        // addTicket() refusing means the id is taken, so another one is drawn until it is
        // accepted.
        ticket.id = static_cast<std::int64_t>(1 + randomBelow(0x7ffffffe));
    } while (!m_ctx.store->addTicket(ticket));
    Json::Value data(Json::objectValue);
    data["ewm_id"] = static_cast<Json::Int64>(ticket.id);
    data["url"] = m_dev->ticketUrl(ticket);
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::getToken(ApiCall& call)
{
    const std::string idText = call.param("temporary_id");
    // At most 10 digits, so std::stoll cannot overflow: 9999999999 is far below the 64-bit limit.
    if (idText.empty() || idText.size() > 10 || idText.find_first_not_of("0123456789") != std::string::npos) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "参数错误：temporary_id");
        return;
    }
    const std::optional<Ticket> ticket = m_ctx.store->ticket(std::stoll(idText));
    if (!ticket || ticket->deviceCode != call.param("device_code") ||
        ticket->macCode != call.param("mac_code")) {
        // Another device's ticket looks like no ticket at all.
        sendEnvelope(call.res, CodeTicket, Json::Value(), "二维码无效");
        return;
    }
    // The consumed state is tested before expiry, so a used ticket that has also expired is
    // reported as used.
    if (ticket->state == TicketState::Consumed) {
        sendEnvelope(call.res, CodeTicket, Json::Value(), "二维码已使用");
        return;
    }
    if (m_ctx.clock->now() >= ticket->expiresAt) {
        sendEnvelope(call.res, CodeTicket, Json::Value(), "二维码已失效");
        return;
    }
    Json::Value data(Json::objectValue);
    // Until the ticket is confirmed the client gets an empty token and keeps polling.
    if (ticket->state != TicketState::Confirmed) {
        data["token"] = "";
        sendEnvelope(call.res, CodeOk, data, "等待扫码");
        return;
    }
    // The move succeeds only from Confirmed, so when two polls race, one gets the session and the
    // other is told the code was used.
    if (!m_ctx.store->moveTicket(ticket->id, TicketState::Confirmed, TicketState::Consumed, 0, "", "")) {
        sendEnvelope(call.res, CodeTicket, Json::Value(), "二维码已使用");
        return;
    }
    data["token"] = issueSession(m_ctx, ticket->accountId, ticket->deviceCode);
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::sendSms(ApiCall& call)
{
    const std::string phone = call.param("phone");
    const std::string deviceId = call.param("device_id");
    if (!validPhone(phone)) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "手机号格式不正确");
        return;
    }
    // The device id given must be the device's mac_code.
    if (deviceId != call.param("mac_code")) {
        sendEnvelope(call.res, CodeCheckFailed, Json::Value(), "请求校验失败：device_id");
        return;
    }
    if (!m_dev) {
        sendEnvelope(call.res, CodeNotConfigured, Json::Value(), "短信服务未配置");
        return;
    }
    const std::int64_t now = m_ctx.clock->now();
    const std::int64_t sendId = m_ctx.store->reserveSmsSend(phone, deviceId, now, kSmsResendAfter,
                                                            kSmsPerDeviceHour, kSmsCountWindow);
    // A zero id means the send was refused, and the message picks the reason. With a resend gap of
    // 60 seconds and a last send 45 seconds ago, "since" is 45 and the wait shown is 15 seconds;
    // otherwise the count limit was reached.
    if (sendId == 0) {
        const std::int64_t since = now - m_ctx.store->lastSmsSend(phone);
        if (since < kSmsResendAfter) {
            sendEnvelope(call.res, CodeTooFrequent, Json::Value(),
                         "请不要频繁发送验证码，等待" + std::to_string(kSmsResendAfter - since) +
                             "秒后再次发送！");
        } else {
            sendEnvelope(call.res, CodeTooFrequent, Json::Value(), "验证码发送次数过多，请稍后再试");
        }
        return;
    }
    // The code itself is never stored: only its salted hash is kept.
    const std::string code = randomDigits(6);
    SmsCode stored;
    stored.phone = phone;
    stored.salt = hexEncode(randomBytes(16));
    stored.codeHash = smsHash(stored.salt, phone, code);
    stored.deviceId = deviceId;
    stored.sentAt = now;
    stored.expiresAt = now + kSmsLifetime;
    std::string error;
    // Deliver first: a code nobody received must not block a resend.
    if (!m_dev->deliverSms(phone, code, now, error)) {
        // Gives back the reserved send, so the failure counts neither against the gap nor against
        // the limit.
        m_ctx.store->releaseSmsSend(sendId);
        m_ctx.log->note("SMS outbox: " + error);
        sendEnvelope(call.res, CodeServerError, Json::Value(), "短信发送失败");
        return;
    }
    m_ctx.store->putSmsCode(stored);
    sendEnvelope(call.res, CodeOk, Json::Value(Json::objectValue), "验证码已发送");
}

// Shared by phone login and phone binding. An answer has already been sent whenever false is
// returned.
bool CAccountServer::takeSmsCode(ApiCall& call, const std::string& phone, const std::string& code)
{
    if (!validPhone(phone)) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "手机号格式不正确");
        return false;
    }
    if (code.empty()) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "验证码不能为空");
        return false;
    }
    const std::optional<SmsCode> stored = m_ctx.store->smsCode(phone);
    const std::int64_t now = m_ctx.clock->now();
    // No code, a used code and an expired code give the same answer.
    if (!stored || stored->used || now >= stored->expiresAt) {
        sendEnvelope(call.res, CodeWrongCode, Json::Value(), "验证码已失效，请重新获取");
        return false;
    }
    // Every try is counted before the code is compared, in one step with
    // the check of the limit: tries at once cannot pass it together.
    if (!m_ctx.store->addSmsAttempt(phone, stored->sentAt, kSmsMaxAttempts, now)) {
        sendEnvelope(call.res, CodeWrongCode, Json::Value(), "验证码错误次数过多，请重新获取");
        return false;
    }
    if (!sameDigest(smsHash(stored->salt, phone, code), stored->codeHash)) {
        sendEnvelope(call.res, CodeWrongCode, Json::Value(), "验证码错误");
        return false;
    }
    // The last step takes the code, given the send time of the code just compared and the attempt
    // limit; when it refuses, the code is answered as expired.
    if (!m_ctx.store->useSmsCode(phone, stored->sentAt, kSmsMaxAttempts)) {
        sendEnvelope(call.res, CodeWrongCode, Json::Value(), "验证码已失效，请重新获取");
        return false;
    }
    return true;
}

void CAccountServer::loginPhone(ApiCall& call)
{
    const std::string phone = call.param("phone");
    if (!takeSmsCode(call, phone, call.param("code"))) {
        return;
    }
    // An account made here shows the masked number as nickname and has the phone bound.
    Account fresh = freshAccount(RegPhone, maskedPhone(phone));
    fresh.bindPhone = phone;
    const Account account = m_ctx.store->accountForIdentity({"phone", phone}, fresh, m_ctx.clock->now());
    Json::Value data(Json::objectValue);
    data["token"] = issueSession(m_ctx, account.id, call.param("device_code"));
    sendEnvelope(call.res, CodeOk, data, "ok");
}

// --- products ---------------------------------------------------------------

void CAccountServer::updateCheck(ApiCall& call)
{
    const std::string softId = call.param("soft_id");
    const std::string current = call.param("curr_ver");
    bool valid = false;
    // Compares the version with itself only to learn whether curr_ver has a valid form.
    compareVersions(current, current, &valid);
    if (softId.empty() || !valid) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "参数错误：soft_id 或 curr_ver");
        return;
    }
    const std::optional<UpdateConfig> config = m_ctx.store->updateConfig(softId);
    // No configuration, or a current version at or above the configured one, both answer that
    // there is no update.
    if (!config || compareVersions(current, config->version) >= 0) {
        sendEnvelope(call.res, CodeNoUpdate, Json::Value(), "当前已是最新版本");
        return;
    }
    Json::Value data(Json::objectValue);
    data["ver"] = config->version;
    data["url"] = config->url;
    data["updateDetails"] = config->details;
    data["force_upgrade"] = config->forceUpgrade;
    data["sha256"] = config->sha256;
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::installInfo(ApiCall& call)
{
    const std::optional<UpdateConfig> config = m_ctx.store->updateConfig(call.param("soft_id"));
    if (!config) {
        sendEnvelope(call.res, CodeUnknownProduct, Json::Value(), "未知产品");
        return;
    }
    Json::Value data(Json::objectValue);
    data["ver"] = config->version;
    data["url"] = config->url;
    data["sha256"] = config->sha256;
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::recommend(ApiCall& call)
{
    Json::Value products(Json::arrayValue);
    // An unknown or empty soft_id gives whatever list the store returns for it, which may be
    // empty.
    for (const Recommendation& r : m_ctx.store->recommendations(call.param("soft_id"))) {
        Json::Value item(Json::objectValue);
        item["id"] = r.id;
        item["name"] = r.name;
        item["soft_identity"] = r.softIdentity;
        item["url"] = r.url;
        item["exe_download"] = r.exeDownload;
        item["hint"] = r.hint;
        item["status"] = r.status;
        item["down_mode"] = r.downMode;
        products.append(item);
    }
    Json::Value data(Json::objectValue);
    data["products"] = products;
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::report(ApiCall& call, const std::string& kind)
{
    Report r;
    r.kind = kind;
    r.softId = call.param("soft_id");
    r.deviceCode = call.param("device_code");
    // Events keep their event_id, online reports the client's version.
    r.detail = kind == "event" ? call.param("event_id") : call.param("curr_ver");
    r.at = m_ctx.clock->now();
    r.peer = call.peer();
    m_ctx.store->addReport(r);
    sendEnvelope(call.res, CodeOk, Json::Value(Json::objectValue), "ok");
}

void CAccountServer::ocpcRecord(ApiCall& call)
{
    const std::optional<AdClick> click = m_ctx.store->adClick(call.param("device_code"));
    Json::Value data(Json::objectValue);
    // Without a recorded click every field is empty and is_match is false.
    data["strategy"] = click ? click->strategy : std::string();
    data["bd_vid"] = click ? click->bdVid : std::string();
    data["qhclickid"] = click ? click->qhclickid : std::string();
    data["is_match"] = click.has_value();
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CAccountServer::popularize(ApiCall& call)
{
    const std::string deviceCode = call.param("device_code");
    const std::optional<AdClick> click = m_ctx.store->adClick(deviceCode);
    const std::string bdVid = call.param("bdVid");
    // The conversion is recorded only when the given bdVid equals the one of the device's recorded
    // click.
    if (!click || bdVid.empty() || click->bdVid != bdVid) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "未找到对应的广告点击");
        return;
    }
    Report r;
    r.kind = "conversion";
    r.softId = call.param("source_soft_id");
    r.deviceCode = deviceCode;
    r.detail = "strategy=" + call.param("strategy") + ";eventType=" + call.param("eventType");
    r.at = m_ctx.clock->now();
    r.peer = call.peer();
    m_ctx.store->addReport(r);
    sendEnvelope(call.res, CodeOk, Json::Value(Json::objectValue), "ok");
}

// --- session paths ----------------------------------------------------------

void CAccountServer::logout(ApiCall& call)
{
    // Ends only the session this request was made with; other sessions of the account stay.
    m_ctx.store->revokeSession(call.session.tokenHash);
    sendEnvelope(call.res, CodeOk, Json::Value(Json::objectValue), "ok");
}

void CAccountServer::bindPhone(ApiCall& call)
{
    const std::string phone = call.param("phone");
    if (!takeSmsCode(call, phone, call.param("code"))) {
        return;
    }
    // Refused when the phone identity already belongs to another account; the number is then not
    // bound.
    if (!m_ctx.store->addIdentity({"phone", phone}, call.session.accountId, m_ctx.clock->now())) {
        sendEnvelope(call.res, CodeConflict, Json::Value(), "该手机号已绑定其他账号");
        return;
    }
    Account account = call.account;
    account.bindPhone = phone;
    m_ctx.store->updateAccount(account);
    sendEnvelope(call.res, CodeOk, Json::Value(Json::objectValue), "ok");
}

void CAccountServer::bindEmail(ApiCall& call)
{
    static const std::regex form("[^@\\s]{1,64}@[^@\\s.]+(\\.[^@\\s.]+)+");
    const std::string email = call.param("email");
    // 254 bytes and 64 before the "@": the limits of RFC 5321, which counts
    // octets. A control or bidirectional format character would cut the
    // address short or show another one.
    if (email.size() > 254 || hasControlOrBidi(email) || !std::regex_match(email, form)) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "邮箱格式不正确");
        return;
    }
    Account account = call.account;
    account.bindEmail = email;
    m_ctx.store->updateAccount(account);
    sendEnvelope(call.res, CodeOk, Json::Value(Json::objectValue), "ok");
}

void CAccountServer::setPassword(ApiCall& call)
{
    const std::string password = call.param("password");
    // Measured with characterCount() rather than in bytes, then kept between 8 and 128.
    const std::size_t length = characterCount(password);
    if (length < 8 || length > 128) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "密码长度应为8到128个字符");
        return;
    }
    m_ctx.store->setPasswordHash(call.session.accountId, passwordHash(password));
    sendEnvelope(call.res, CodeOk, Json::Value(Json::objectValue), "ok");
}

// --- pages ------------------------------------------------------------------

void CAccountServer::linkRedirect(ApiCall& call)
{
    const std::string act = call.param("act");
    const std::string name = call.param("name");
    const std::optional<LinkTarget> target = m_ctx.store->link(act, name);
    // An empty act is refused even when the store has a link for it; each redirect is also
    // recorded as a "link" report.
    if (act.empty() || !target) {
        sendHtml(call.res, "<!DOCTYPE html><meta charset=\"utf-8\"><title>404</title><p>没有这个链接</p>",
                 404);
        return;
    }
    Report r;
    r.kind = "link";
    r.softId = name;
    r.deviceCode = call.param("device_code");
    r.detail = "act=" + act + ";version=" + call.param("version") + ";source=" + call.param("source");
    r.at = m_ctx.clock->now();
    r.peer = call.peer();
    m_ctx.store->addReport(r);
    call.res.set_redirect(target->url, 302);
}

void CAccountServer::defaultAvatar(ApiCall& call)
{
    // Built once, on the first request, and reused for every later one.
    static const std::string picture = png::solid(96, 0x347AEB);
    call.res.set_content(picture, "image/png");
}

} // namespace asrv
