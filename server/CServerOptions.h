#pragma once

// The account server's command line.

#include <string>
#include <vector>

namespace asrv {

struct CServerOptions
{
    std::string listen = "127.0.0.1";
    int port = 8443; // 0: any free port
    std::string db = "account.db";
    std::string tlsCert;
    std::string tlsKey;
    std::string seed;
    bool dev = false;
    std::string logFile;    // empty: standard error
    std::string smsOutbox;  // development mode: where SMS codes go
    std::string publicUrl;  // base URL the server hands out; default from --listen and the port
    std::string wechatBase; // development mode: base of the stand-in WeChat pages
    std::string qqBase;     // development mode: base of the stand-in QQ pages
    int threads = 16;
    // Connections one peer address may hold: each holds a request thread
    // while it sends, so one peer must not take them all.
    int peerConnections = 8;
    // The request log is rotated at this size (MiB), three older files kept.
    int logMaxMiB = 16;
    // Reports and t.php visits kept of each kind.
    int reportRows = 50000;
    // New devices (each an account and a session, without any credential)
    // one address may add per hour.
    int newDevices = 200;
    // Sessions one device code keeps for one account, the newest: a login
    // past it ends the oldest. A known device code logs in without any
    // credential, so its logins must not grow the store; the programs of one
    // machine (every user's, on a shared one) log in side by side and must
    // not push each other out.
    int deviceSessions = 100;

    bool tls() const { return !tlsCert.empty(); }

    // Parses argv; false with a message in error (also for --help, with the
    // usage text and help set).
    bool parse(const std::vector<std::string>& args, std::string& error, bool& help);
    // The rules between options: plain HTTP and development mode only on
    // loopback, certificate and key together.
    bool validate(std::string& error) const;

    static std::string usage();
};

} // namespace asrv
