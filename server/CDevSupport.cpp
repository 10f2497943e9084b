/*
 * Development-mode support for the account server: login pages imitating WeChat and QQ, a scan
 * page for the server's own QR tickets, an SMS outbox file, and /dev/ endpoints that tests use to
 * read the last request, read sent codes, confirm scans and move the clock. handle() claims the
 * paths it owns and returns false for any other. open() creates the outbox and writes this run's
 * key; the key's digest guards the keyed /dev/ paths, and the key itself keys the HMACs of
 * redacted secrets. Tickets change only through the store's compare-and-set moveTicket: a scan or
 * page login leaves them Scanned with the user and a hashed one-time code, and the callback turns
 * them Confirmed with the account. m_mutex serializes the outbox file and the last-request record.
 */
#include "CDevSupport.h"

#include "CAccountServer.h"
#include "CPngImage.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asrv {

namespace {

// "/dev/wx" of "https://127.0.0.1:8443/dev/wx".
std::string pathOf(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? std::string() : url.substr(slash);
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare() with a length clipped to the text's size gives non-zero when the text is shorter
    // than prefix, so a short text is never taken as a match.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string page(const std::string& title, const std::string& body, const std::string& head = std::string())
{
    // Only the title is escaped; body and head are spliced in as given, so callers escape any
    // values they put there.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) + "</title>" +
           head + "</head>\n<body>\n" + body + "\n</body></html>\n";
}

const char kStandInNote[] =
    "<p style=\"color:#a00\">开发替身页面：仅供本机开发测试，不是真实的登录服务。</p>";

// Query values, then the fields of a form body.
ParamList allParams(const ApiCall& call)
{
    // Query pairs come first, and findParam returns the first match, so a query value wins over a
    // form field of the same name.
    ParamList params = call.query;
    // find(...) == 0 accepts a content type with parameters after it, such as "; charset=utf-8".
    if (call.req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == 0) {
        const ParamList form = parseParams(call.req.body, true);
        params.insert(params.end(), form.begin(), form.end());
    }
    return params;
}

std::string value(const ParamList& params, const std::string& name)
{
    const std::string* v = findParam(params, name);
    return v ? *v : std::string();
}

bool parseId(const std::string& text, std::int64_t& id)
{
    // At most 10 digits keeps stoll within range: 9999999999 is the largest accepted value. "0042"
    // gives 42; "", "-1", "1e3" and an 11-digit string are refused, so callers treat them as no
    // ticket.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    id = std::stoll(text);
    return true;
}

const char* stateName(TicketState state)
{
    switch (state) {
    case TicketState::Pending:
        return "pending";
    case TicketState::Scanned:
        return "scanned";
    case TicketState::Confirmed:
        return "confirmed";
    case TicketState::Consumed:
        return "consumed";
    }
    // Reached only if state holds a value outside the four enumerators.
    return "pending";
}

} // namespace

CDevSupport::CDevSupport(CServerContext& context)
    : m_ctx(context), m_wechatPath(pathOf(context.wechatBase)), m_qqPath(pathOf(context.qqBase))
{
    // Without an explicit outbox option, the file sits beside the database: db "accounts.db" gives
    // "accounts.db-sms-outbox.jsonl".
    m_outboxPath =
        m_ctx.options.smsOutbox.empty() ? m_ctx.options.db + "-sms-outbox.jsonl" : m_ctx.options.smsOutbox;
}

bool CDevSupport::open(std::string& error)
{
    // Opening the outbox here makes a missing directory or a permission problem fail at start-up,
    // before any SMS is due.
    const int fd = ::open(m_outboxPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the SMS outbox " + m_outboxPath + ": " + std::strerror(errno);
        return false;
    }
    // An older file keeps its mode on open; codes are secrets.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok) {
        error = "cannot restrict the SMS outbox " + m_outboxPath + " to its owner";
        return false;
    }
    // A new key each run; the file is replaced, never written through a link.
    const std::string key = hexEncode(randomBytes(32));
    const std::string path = keyPath();
    // The key goes to "<path>.new" first. A leftover from an earlier run is unlinked so that
    // O_EXCL can succeed, and rename() then replaces the key file in one step.
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    // O_EXCL together with O_NOFOLLOW refuses a file or link that appeared at the temporary name
    // after the unlink.
    const int keyFd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (keyFd < 0) {
        error = "cannot write the development key " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const std::string line = key + "\n";
    const bool written = ::fchmod(keyFd, 0600) == 0 &&
                         ::write(keyFd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(keyFd);
    // A short write or a failed rename removes the temporary file and leaves m_key empty, so the
    // caller gets false.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        error = "cannot write the development key " + path;
        return false;
    }
    m_key = key;
    // Only the digest is compared in keyed(): both sides are SHA-256 hex of equal length, whatever
    // length the presented key has.
    m_keyDigest = sha256Hex(key);
    return true;
}

bool CDevSupport::keyed(ApiCall& call, const ParamList& form)
{
    // Pages opened by hand post the key as a form field.
    std::string key = call.req.get_header_value("X-Dev-Key");
    if (key.empty()) {
        key = value(form, "dev_key");
    }
    if (!key.empty() && sameDigest(sha256Hex(key), m_keyDigest)) {
        return true;
    }
    // The envelope is written before the status is set to 403, so the reply carries both the
    // envelope's check-failed code and HTTP 403.
    sendEnvelope(call.res, CodeCheckFailed, Json::Value(), "开发密钥无效（X-Dev-Key）");
    call.res.status = 403;
    return false;
}

// Appends one JSON line per code. outbox() reads these lines back, and the file is the only place
// the code goes.
bool CDevSupport::deliverSms(const std::string& phone, const std::string& code, std::int64_t now,
                             std::string& error)
{
    Json::Value line(Json::objectValue);
    line["time"] = static_cast<Json::Int64>(now);
    line["phone"] = phone;
    line["code"] = code;
    line["text"] =
        "【Torvane】您的验证码是" + code + "，" + std::to_string(kSmsLifetime / 60) + "分钟内有效。";
    const std::string text = toJson(line) + "\n";
    // The JSON is built before the lock is taken; the file is reopened for every message so that
    // it can be moved or emptied between sends. The same mutex guards the reads in outbox().
    std::lock_guard<std::mutex> lock(m_mutex);
    const int fd = ::open(m_outboxPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const ssize_t written = ::write(fd, text.data(), text.size());
    const bool ok = written == static_cast<ssize_t>(text.size());
    if (!ok) {
        error = "short write";
    }
    ::close(fd);
    return ok;
}

// The state parameter carries the ticket id, which wechatPage, qqPage and openCallback parse back
// with parseId. Each provider URL sends back to callbackUrl(), and wechatPage and qqPage demand
// exactly that redirect_uri.
std::string CDevSupport::ticketUrl(const Ticket& ticket) const
{
    const std::string id = std::to_string(ticket.id);
    if (ticket.kind == "wechat") {
        return m_ctx.wechatBase +
               "/connect/qrconnect?appid=dev&redirect_uri=" + percentEncode(callbackUrl()) +
               "&response_type=code&scope=snsapi_login&state=" + id + "&self_redirect=true#wechat_redirect";
    }
    if (ticket.kind == "qq") {
        return m_ctx.qqBase + "/oauth2.0/authorize?response_type=code&client_id=dev&redirect_uri=" +
               percentEncode(callbackUrl()) + "&state=" + id;
    }
    // Tickets of kind "ewm" get a PNG path that ticketImage serves: ticket 123 gives
    // "<publicUrl>dev/ewm/123.png".
    return m_ctx.publicUrl + "dev/ewm/" + id + ".png";
}

bool CDevSupport::handle(ApiCall& call)
{
    const std::string& path = call.path;
    if (path == "/api/open-callback") {
        openCallback(call);
        return true;
    }
    // Provider routes are matched under the path of the configured base URL. With wechatBase
    // ".../dev/wx", the path "/dev/wx/connect/state" reaches wechatState, so these checks run
    // before the general /dev/ handling below.
    if (!m_wechatPath.empty() && startsWith(path, m_wechatPath + "/connect/")) {
        const std::string rest = path.substr(m_wechatPath.size() + std::strlen("/connect/"));
        if (rest == "qrconnect") {
            wechatPage(call);
        } else if (rest == "state") {
            wechatState(call);
        } else if (startsWith(rest, "qrcode/")) {
            wechatImage(call, rest.substr(std::strlen("qrcode/")));
        } else {
            sendHtml(call.res, page("404", "<p>not found</p>"), 404);
        }
        return true;
    }
    if (!m_qqPath.empty() && startsWith(path, m_qqPath + "/oauth2.0/")) {
        const std::string rest = path.substr(m_qqPath.size() + std::strlen("/oauth2.0/"));
        if (rest == "authorize") {
            qqPage(call);
        } else if (rest == "login_jump" && call.req.method == "POST") {
            qqLoginJump(call);
        } else {
            sendHtml(call.res, page("404", "<p>not found</p>"), 404);
        }
        return true;
    }
    if (!startsWith(path, "/dev/")) {
        return false;
    }
    const bool post = call.req.method == "POST";
    // Only the reads of captured data and the state-changing POSTs need the key. The scan page and
    // the QR images stay open, because a page opened by hand or by a scanner cannot send a header.
    const bool keyedPath = path == "/dev/last-request" || path == "/dev/sms/outbox" ||
                           (path == "/dev/qr/confirm" && post) || (path == "/dev/clock" && post);
    if (keyedPath && !keyed(call, post ? allParams(call) : ParamList())) {
        return true;
    }
    if (path == "/dev/last-request") {
        lastRequest(call);
    } else if (path == "/dev/qr/confirm" && post) {
        confirmScan(call);
    } else if (path == "/dev/qr/scan") {
        scanPage(call);
    } else if (path == "/dev/sms/outbox") {
        outbox(call);
    } else if (path == "/dev/clock" && post) {
        advanceClock(call);
    } else if (startsWith(path, "/dev/ewm/") && path.size() > 13 &&
               path.compare(path.size() - 4, 4, ".png") == 0) {
        ticketImage(call, path.substr(9, path.size() - 13));
    } else {
        sendEnvelope(call.res, CodeNotFound, Json::Value(), "not found");
        call.res.status = 404;
    }
    return true;
}

void CDevSupport::recordRequest(const ApiCall& call)
{
    Json::Value record(Json::objectValue);
    record["method"] = call.req.method;
    record["path"] = call.path;
    // Secrets are shown as the request log shows them. Beside each "***"
    // goes an HMAC-SHA256 of the value keyed with this run's development
    // key, so that a test can still compare what was sent exactly. Checking
    // a guess against it needs the key, which only the server's user can
    // read from its 0600 file, and who can read that can read the SMS
    // outbox too: other local users learn nothing from the echo.
    Json::Value redacted(Json::arrayValue);
    const auto digest = [&](const char* where, std::size_t index, const std::string& name,
                            const std::string& raw) {
        Json::Value entry(Json::objectValue);
        entry["where"] = where;
        entry["index"] = static_cast<Json::UInt64>(index);
        entry["name"] = name;
        entry["hmac"] = hmacSha256Hex(m_key, raw);
        redacted.append(entry);
    };
    const auto shownForm = [&](const char* where, const std::string& raw) {
        std::vector<CRequestLog::Redaction> redactions;
        const std::string shown = CRequestLog::redactQuery(raw, &redactions);
        for (const CRequestLog::Redaction& r : redactions) {
            digest(where, r.index, r.name, r.value);
        }
        return shown;
    };
    const std::size_t mark = call.req.target.find('?');
    record["query"] =
        mark == std::string::npos ? std::string() : shownForm("query", call.req.target.substr(mark + 1));
    // For pairs, index is the pair's position in the shown list, because digest runs before the
    // pair is appended. Empty secret values are shown as they are, without an HMAC.
    const auto shownPairs = [&](const char* where, const ParamList& pairs) {
        Json::Value list(Json::arrayValue);
        for (const auto& p : pairs) {
            const bool secret = CRequestLog::isSecret(p.first) && !p.second.empty();
            if (secret) {
                digest(where, list.size(), p.first, p.second);
            }
            Json::Value pair(Json::arrayValue);
            pair.append(p.first);
            pair.append(secret ? std::string("***") : p.second);
            list.append(pair);
        }
        return list;
    };
    record["params"] = shownPairs("params", call.query);
    ParamList headers;
    for (const auto& h : call.req.headers) {
        // The HTTP library files the peer's and its own address as headers.
        if (h.first != "REMOTE_ADDR" && h.first != "REMOTE_PORT" && h.first != "LOCAL_ADDR" &&
            h.first != "LOCAL_PORT") {
            headers.emplace_back(h.first, h.second);
        }
    }
    record["headers"] = shownPairs("headers", headers);
    // The body is always passed through redactQuery, whatever its content type.
    record["body"] = shownForm("body", call.req.body);
    record["redacted"] = redacted;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastRequest = record;
}

void CDevSupport::recordReply(const std::string& envelopeCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Adds the reply code to whichever record is stored when the call is made.
    m_lastRequest["reply_code"] = envelopeCode;
}

void CDevSupport::lastRequest(ApiCall& call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock stays held while the record is serialized into the reply, so a concurrent
    // recordRequest cannot change it mid-copy. With no request recorded yet, data is null.
    sendEnvelope(call.res, CodeOk, m_lastRequest, m_lastRequest.isNull() ? "no request yet" : "ok");
}

void CDevSupport::advanceClock(ApiCall& call)
{
    const std::string text = call.param("advance");
    // Up to 8 digits, so the step is 0 to 99999999 seconds. Leading zeros are allowed, and a
    // negative value cannot be written, so the clock only moves forward.
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789") != std::string::npos) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "advance: seconds from 0 to 99999999");
        return;
    }
    m_ctx.clock->advance(std::stoll(text));
    Json::Value data(Json::objectValue);
    data["now"] = static_cast<Json::Int64>(m_ctx.clock->now());
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CDevSupport::outbox(ApiCall& call)
{
    const std::string phone = call.param("phone");
    Json::Value messages(Json::arrayValue);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::ifstream in(m_outboxPath, std::ios::binary);
        // Lines that fail to parse or are not objects are skipped. An empty phone returns every
        // message; otherwise the match is an exact string comparison.
        std::string line;
        while (std::getline(in, line)) {
            Json::Value message;
            if (parseJson(line, message) && message.isObject() &&
                (phone.empty() || message["phone"].asString() == phone)) {
                messages.append(message);
            }
        }
    }
    sendEnvelope(call.res, CodeOk, messages, "ok");
}

std::optional<Ticket> CDevSupport::openTicket(ApiCall& call, std::optional<Ticket> ticket,
                                              const std::string& kind, bool html)
{
    // Checks run in order: a missing ticket or a wrong kind first, then expiry (at expiresAt
    // itself it has already expired), then the state. Only Pending and Scanned tickets pass.
    std::string problem;
    if (!ticket || ticket->kind != kind) {
        problem = "二维码无效";
    } else if (m_ctx.clock->now() >= ticket->expiresAt) {
        problem = "二维码已失效";
    } else if (ticket->state != TicketState::Pending && ticket->state != TicketState::Scanned) {
        problem = "二维码已使用";
    }
    if (problem.empty()) {
        return ticket;
    }
    // Pages answer with an HTML 400; API callers get the ticket envelope code with the same
    // message.
    if (html) {
        sendHtml(call.res, page(problem, kStandInNote + std::string("<p>") + problem + "</p>"), 400);
    } else {
        sendEnvelope(call.res, CodeTicket, Json::Value(), problem);
    }
    return std::nullopt;
}

void CDevSupport::confirmScan(ApiCall& call)
{
    const ParamList params = allParams(call);
    // Defaults are step "confirm" and user "dev-user"; an explicitly empty field also takes its
    // default.
    const std::string step = value(params, "step").empty() ? "confirm" : value(params, "step");
    const std::string user = value(params, "user").empty() ? "dev-user" : value(params, "user");
    if ((step != "scan" && step != "confirm") || user.size() > 64) {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(),
                     "step: scan or confirm; user: up to 64 bytes");
        return;
    }
    std::int64_t id = 0;
    std::optional<Ticket> ticket;
    // A parseable ewm_id takes precedence over uuid. A uuid can reach only a WeChat-page ticket,
    // because openTicket is told the kind "wechat".
    if (parseId(value(params, "ewm_id"), id)) {
        ticket = openTicket(call, m_ctx.store->ticket(id), "ewm", false);
    } else if (!value(params, "uuid").empty()) {
        ticket = openTicket(call, m_ctx.store->ticketByPageUuid(value(params, "uuid")), "wechat", false);
    } else {
        sendEnvelope(call.res, CodeBadParameter, Json::Value(), "ewm_id or uuid needed");
        return;
    }
    if (!ticket) {
        return;
    }
    bool moved = false;
    TicketState now = ticket->state;
    if (step == "scan") {
        // The move starts from the state read above, so a concurrent change makes it fail and the
        // caller is asked to retry. Scanning twice moves Scanned to Scanned.
        moved = m_ctx.store->moveTicket(ticket->id, ticket->state, TicketState::Scanned, 0, "", "");
        now = TicketState::Scanned;
    } else if (ticket->kind == "ewm") {
        // The server's own QR code: the scan itself logs the account in.
        Account fresh = freshAccount(RegWechat, user);
        // The identity kind is "wechat", so confirming ticket X as user U and logging in through
        // the WeChat page as U reach the same account.
        const Account account = m_ctx.store->accountForIdentity({"wechat", user}, fresh, m_ctx.clock->now());
        moved =
            m_ctx.store->moveTicket(ticket->id, ticket->state, TicketState::Confirmed, account.id, "", "");
        now = TicketState::Confirmed;
    } else {
        // The stand-in page finishes the login through its callback.
        moved = m_ctx.store->moveTicket(ticket->id, ticket->state, TicketState::Scanned, 0, "", user);
        now = TicketState::Scanned;
    }
    if (!moved) {
        sendEnvelope(call.res, CodeTicket, Json::Value(), "二维码状态已变化，请重试");
        return;
    }
    Json::Value data(Json::objectValue);
    data["ewm_id"] = static_cast<Json::Int64>(ticket->id);
    data["state"] = stateName(now);
    sendEnvelope(call.res, CodeOk, data, "ok");
}

void CDevSupport::scanPage(ApiCall& call)
{
    // What the stand-in QR codes lead to: the "phone" side of a scan.
    const std::string ewmId = call.param("ewm_id");
    const std::string uuid = call.param("uuid");
    std::string hidden;
    if (!ewmId.empty()) {
        // The id or uuid is escaped because it comes straight from the query. The form posts
        // dev_key as a field, which keyed() accepts on POST.
        hidden = "<input type=\"hidden\" name=\"ewm_id\" value=\"" + htmlEscape(ewmId) + "\">";
    } else {
        hidden = "<input type=\"hidden\" name=\"uuid\" value=\"" + htmlEscape(uuid) + "\">";
    }
    const std::string form = "<form method=\"post\" action=\"" + m_ctx.publicUrl + "dev/qr/confirm\">" +
                             hidden +
                             "<label>开发密钥 <input name=\"dev_key\" type=\"password\"></label> "
                             "<label>用户 <input name=\"user\" value=\"dev-user\"></label> "
                             "<button name=\"step\" value=\"scan\">仅扫码</button> "
                             "<button name=\"step\" value=\"confirm\">确认登录</button></form>";
    sendHtml(call.res, page("确认登录（开发替身）", std::string(kStandInNote) + form));
}

void CDevSupport::ticketImage(ApiCall& call, const std::string& idText)
{
    std::int64_t id = 0;
    const std::optional<Ticket> ticket = parseId(idText, id) ? m_ctx.store->ticket(id) : std::nullopt;
    if (!ticket || ticket->kind != "ewm") {
        sendHtml(call.res, page("404", "<p>not found</p>"), 404);
        return;
    }
    // parseId has passed, so idText is all digits and goes into the URL as is. A leading-zero id
    // keeps its zeros in the encoded URL.
    call.res.set_content(png::qrCode(m_ctx.publicUrl + "dev/qr/scan?ewm_id=" + idText), "image/png");
}

void CDevSupport::wechatPage(ApiCall& call)
{
    std::int64_t id = 0;
    const std::string state = call.param("state");
    // The redirect_uri must equal callbackUrl() byte for byte after decoding; anything else is
    // refused before the ticket is read.
    if (call.param("redirect_uri") != callbackUrl()) {
        sendHtml(call.res,
                 page("redirect_uri 参数错误", kStandInNote + std::string("<p>redirect_uri 参数错误</p>")),
                 400);
        return;
    }
    std::optional<Ticket> ticket =
        openTicket(call, parseId(state, id) ? m_ctx.store->ticket(id) : std::nullopt, "wechat", true);
    if (!ticket) {
        return;
    }
    // The uuid is drawn once and stored, so reloading the page shows the same QR code, and
    // ticketByPageUuid can find the ticket from the scan page and the polls.
    if (ticket->pageUuid.empty()) {
        ticket->pageUuid = hexEncode(randomBytes(12));
        m_ctx.store->setTicketPageUuid(ticket->id, ticket->pageUuid);
    }
    const std::string uuid = ticket->pageUuid;
    // "fordevtool" ends with the uuid after its last "="; "wx_after_scan"
    // shows once the code was scanned; a confirmed login goes on to the
    // account server's callback.
    const std::string script =
        "<script>\n"
        "var fordevtool = \"" +
        jsString(m_ctx.wechatBase + "/connect/confirm?uuid=" + uuid) +
        "\";\n"
        "(function poll() {\n"
        "  var x = new XMLHttpRequest();\n"
        "  x.open('GET', 'state?uuid=" +
        uuid +
        "');\n"
        "  x.onload = function () {\n"
        "    var s = null;\n"
        "    try { s = JSON.parse(x.responseText); } catch (e) { setTimeout(poll, 1000); return; }\n"
        "    if (s.state === 'scanned' || s.state === 'confirmed') {\n"
        "      document.getElementById('wx_default_tip').style.display = 'none';\n"
        "      document.getElementById('wx_after_scan').style.display = 'block';\n"
        "    }\n"
        "    if (s.state === 'confirmed' && s.redirect) { window.location.href = s.redirect; return; }\n"
        "    if (s.state !== 'expired') { setTimeout(poll, 1000); }\n"
        "  };\n"
        "  x.onerror = function () { setTimeout(poll, 2000); };\n"
        "  x.send();\n"
        "})();\n"
        "</script>";
    const std::string body =
        kStandInNote + std::string("<img id=\"qrcode\" width=\"240\" height=\"240\" src=\"qrcode/") + uuid +
        "\" alt=\"QR\">\n<div id=\"wx_default_tip\">请使用微信扫描二维码登录</div>\n"
        "<div id=\"wx_after_scan\" style=\"display:none\">扫描成功，请在微信中点击确认即可登录</div>\n" +
        script;
    sendHtml(call.res, page("微信登录", body));
}

void CDevSupport::wechatImage(ApiCall& call, const std::string& uuid)
{
    // Any ticket with this page uuid gets an image; no kind or expiry check is made here.
    if (!m_ctx.store->ticketByPageUuid(uuid)) {
        sendHtml(call.res, page("404", "<p>not found</p>"), 404);
        return;
    }
    call.res.set_content(png::qrCode(m_ctx.publicUrl + "dev/qr/scan?uuid=" + uuid), "image/png");
}

void CDevSupport::wechatState(ApiCall& call)
{
    const std::optional<Ticket> ticket = m_ctx.store->ticketByPageUuid(call.param("uuid"));
    Json::Value reply(Json::objectValue);
    if (!ticket || ticket->kind != "wechat") {
        reply["state"] = "unknown";
    } else if (m_ctx.clock->now() >= ticket->expiresAt) {
        reply["state"] = "expired";
    } else if (ticket->state == TicketState::Scanned && !ticket->authUser.empty()) {
        reply["state"] = "confirmed";
        reply["redirect"] = callbackUrl() + "?code=" + issueAuthCode(*ticket, ticket->authUser) +
                            "&state=" + std::to_string(ticket->id);
    } else {
        reply["state"] = stateName(ticket->state);
    }
    call.res.set_content(toJson(reply), "application/json; charset=utf-8");
    // no-store keeps caches from serving an earlier state to the polling page.
    call.res.set_header("Cache-Control", "no-store");
}

std::string CDevSupport::issueAuthCode(const Ticket& ticket, const std::string& user)
{
    const std::string code = hexEncode(randomBytes(16));
    // Only the hash is stored; the plain code leaves once, in the redirect. The move goes from the
    // ticket's current state to Scanned (Pending to Scanned for QQ, Scanned to Scanned for
    // WeChat). Its result is not checked, so the code is returned either way.
    m_ctx.store->moveTicket(ticket.id, ticket.state, TicketState::Scanned, 0, sha256Hex(code), user);
    return code;
}

void CDevSupport::qqPage(ApiCall& call)
{
    std::int64_t id = 0;
    const std::string state = call.param("state");
    if (call.param("redirect_uri") != callbackUrl()) {
        sendHtml(call.res,
                 page("redirect_uri 参数错误", kStandInNote + std::string("<p>redirect_uri 参数错误</p>")),
                 400);
        return;
    }
    if (!openTicket(call, parseId(state, id) ? m_ctx.store->ticket(id) : std::nullopt, "qq", true)) {
        return;
    }
    // The state is echoed back through an escaped hidden field; login_jump checks the ticket
    // again, because the form can be posted with any value.
    const std::string form = "<form id=\"login\" method=\"post\" action=\"" + m_ctx.qqBase +
                             "/oauth2.0/login_jump\">"
                             "<input type=\"hidden\" name=\"state\" value=\"" +
                             htmlEscape(state) +
                             "\">"
                             "<label>QQ 用户 <input id=\"user\" name=\"user\" value=\"dev-qq-user\"></label> "
                             "<button id=\"go\" type=\"submit\">授权并登录</button></form>";
    sendHtml(call.res, page("QQ登录", std::string(kStandInNote) + form));
}

void CDevSupport::qqLoginJump(ApiCall& call)
{
    const ParamList params = allParams(call);
    std::int64_t id = 0;
    const std::string user = value(params, "user");
    // The user is checked for 1 to 64 bytes before any ticket is read.
    if (user.empty() || user.size() > 64) {
        sendHtml(call.res, page("用户名错误", kStandInNote + std::string("<p>用户名应为1到64个字节</p>")),
                 400);
        return;
    }
    std::optional<Ticket> ticket = openTicket(
        call, parseId(value(params, "state"), id) ? m_ctx.store->ticket(id) : std::nullopt, "qq", true);
    if (!ticket) {
        return;
    }
    // The redirect is given both as a script replace and as a plain link for a page without
    // scripts. It is escaped separately for each context.
    const std::string target =
        callbackUrl() + "?code=" + issueAuthCode(*ticket, user) + "&state=" + std::to_string(ticket->id);
    sendHtml(call.res, page("QQ登录",
                            std::string(kStandInNote) + "<p>登录中…</p><p><a id=\"next\" href=\"" +
                                htmlEscape(target) + "\">继续</a></p>",
                            "<script>window.location.replace(\"" + jsString(target) + "\");</script>"));
}

void CDevSupport::openCallback(ApiCall& call)
{
    std::int64_t id = 0;
    const std::optional<Ticket> ticket =
        parseId(call.param("state"), id) ? m_ctx.store->ticket(id) : std::nullopt;
    const std::string code = call.param("code");
    // Every condition is needed: only a WeChat or QQ ticket that is Scanned, unexpired, and
    // carries a stored code hash and user is accepted, and the presented code's hash must match. A
    // missing code is hashed like any other and does not match.
    const bool valid = ticket && (ticket->kind == "wechat" || ticket->kind == "qq") &&
                       ticket->state == TicketState::Scanned && !ticket->authCodeHash.empty() &&
                       m_ctx.clock->now() < ticket->expiresAt && !ticket->authUser.empty() &&
                       sameDigest(sha256Hex(code), ticket->authCodeHash);
    if (!valid) {
        sendHtml(call.res, page("登录失败", "<p>登录失败：授权码无效或已过期</p>"), 400);
        return;
    }
    const bool wechat = ticket->kind == "wechat";
    // The account is looked up, or created, from the kind and user before the ticket moves.
    const Account account = m_ctx.store->accountForIdentity(
        {ticket->kind, ticket->authUser}, freshAccount(wechat ? RegWechat : RegQq, ticket->authUser),
        m_ctx.clock->now());
    // Scanned to Confirmed succeeds once, so a second callback with the same code finds the ticket
    // Confirmed and fails validation; a race between two callbacks ends in 409 for the loser.
    if (!m_ctx.store->moveTicket(ticket->id, TicketState::Scanned, TicketState::Confirmed, account.id, "",
                                 "")) {
        sendHtml(call.res, page("登录失败", "<p>登录失败：二维码状态已变化</p>"), 409);
        return;
    }
    // The WeChat dialog watches the page title for the callback path.
    const std::string title = callbackUrl() + "?state=" + std::to_string(ticket->id);
    sendHtml(call.res, page(title, "<p>登录成功，请返回应用。</p>"));
}

} // namespace asrv
