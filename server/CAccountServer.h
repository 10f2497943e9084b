#pragma once

// The account web API server: every path the clients call, the reply
// envelope, the checks of the fixed request parameters and, in development
// mode, the stand-in login pages and /dev/ endpoints (CDevSupport).

#include "CServerContext.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

namespace httplib {
class Server;
}

namespace asrv {

class CDevSupport;

// One request as the handlers see it: the decoded query in its original
// order and, for POST forms, the decoded body fields.
struct ApiCall
{
    const httplib::Request& req;
    httplib::Response& res;
    ParamList query;
    std::string path;
    Session session; // on paths that need one, after the check
    Account account; // the session's account

    // The first query value of name; "" when absent.
    std::string param(const std::string& name) const;
    bool has(const std::string& name) const { return findParam(query, name) != nullptr; }
    std::string header(const std::string& name) const;
    // What the per-address rules count the caller by (peerKey).
    std::string peer() const;
};

class CAccountServer
{
public:
    // The context's store, clock and log must outlive the server.
    explicit CAccountServer(CServerContext context);
    ~CAccountServer();

    CAccountServer(const CAccountServer&) = delete;
    CAccountServer& operator=(const CAccountServer&) = delete;

    // Binds the socket; false with a message when the address, port or TLS
    // files cannot be used. After it, port() and baseUrl() are known, and
    // the caller loads the seed with them.
    bool bind(std::string& error);
    int port() const { return m_port; }
    // The public base URL, ending with "/".
    const std::string& baseUrl() const { return m_ctx.publicUrl; }
    CServerContext& context() { return m_ctx; }

    // Serves until stop(); false when listening failed. Meanwhile keeps the
    // store's journal small and removes expired rows.
    bool run();
    void stop();

private:
    void upkeepLoop();

    using Handler = std::function<void(ApiCall&)>;

    void route(const std::string& path, bool fixedChecks, bool needsSession, Handler handler);
    void dispatch(const httplib::Request& req, httplib::Response& res);
    // The checks of the fixed parameters and headers; false after answering.
    bool checkFixed(ApiCall& call);
    // The session behind the "token" parameter; false after answering 403.
    bool requireSession(ApiCall& call);
    bool knownProduct(const std::string& id);

    void loginDevice(ApiCall& call);
    void memProfile(ApiCall& call);
    void productInfo(ApiCall& call, const std::string& productId);
    void loginTicket(ApiCall& call, const std::string& kind);
    void getToken(ApiCall& call);
    void sendSms(ApiCall& call);
    void loginPhone(ApiCall& call);
    void updateCheck(ApiCall& call);
    void installInfo(ApiCall& call);
    void recommend(ApiCall& call);
    void report(ApiCall& call, const std::string& kind);
    void ocpcRecord(ApiCall& call);
    void popularize(ApiCall& call);
    void logout(ApiCall& call);
    void bindPhone(ApiCall& call);
    void bindEmail(ApiCall& call);
    void setPassword(ApiCall& call);
    void linkRedirect(ApiCall& call);
    void defaultAvatar(ApiCall& call);

    // Checks phone and code against the stored SMS code and uses it up;
    // false after answering.
    bool takeSmsCode(ApiCall& call, const std::string& phone, const std::string& code);

    struct Route
    {
        bool fixedChecks;
        bool needsSession;
        Handler handler;
    };

    CServerContext m_ctx;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<CDevSupport> m_dev;
    std::map<std::string, Route> m_routes;
    // Products seen in the store. The catalogue is replaced only when a
    // server starts, so a known product stays known for this process.
    std::shared_mutex m_productsMutex;
    std::set<std::string> m_knownProducts;
    int m_port = 0;
    std::mutex m_upkeepMutex;
    std::condition_variable m_upkeepWake;
    bool m_running = false;
};

} // namespace asrv
