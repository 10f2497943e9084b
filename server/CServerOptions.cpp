/*
 * Turns the argument list into CServerOptions fields, then checks the rules between them. parse
 * walks the arguments; every option except --help and --dev takes the next argument as its value.
 * Text options go straight into their fields, while numeric ones go into a local string and are
 * range-checked at once. Options not given keep their defaults, and a repeated option overwrites
 * the earlier value. validate runs once after the last argument, so the order of options does not
 * matter to its rules.
 */
#include "CServerOptions.h"

#include "ServerUtil.h"

#include <tuple>

namespace asrv {

namespace {

bool parsePort(const std::string& text, int& port)
{
    // Digits only and at most five of them, so stoi sees no sign or space and cannot overflow; "0"
    // asks for a free port, "08443" reads as 8443 and "65536" is refused below.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(text);
    return port <= 65535;
}

// A number from 1 to most.
bool parseCount(const std::string& text, int most, int& count)
{
    // Nine digits keep the value under 10^9, inside int, so stoi cannot throw.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int value = std::stoi(text);
    // e.g. "0" is refused, and "1000" is refused when most is 999; count keeps its old value on
    // failure.
    if (value < 1 || value > most) {
        return false;
    }
    count = value;
    return true;
}

} // namespace

std::string CServerOptions::usage()
{
    // Also returned as the error text for --help and after an unknown option.
    return "usage: account_server [options]\n"
           "  --listen ADDRESS     address to listen on (default 127.0.0.1)\n"
           "  --port N             port; 0 picks a free one (default 8443)\n"
           "  --db FILE            SQLite database (default account.db)\n"
           "  --tls-cert FILE      server certificate (PEM); without it the server speaks plain\n"
           "  --tls-key FILE       its private key (PEM)   HTTP, which is allowed only on loopback\n"
           "  --seed FILE          products, updates, recommendations, links (JSON)\n"
           "  --dev                development mode (loopback only): SMS outbox, stand-in\n"
           "                       WeChat and QQ pages, /dev/ endpoints\n"
           "  --sms-outbox FILE    development mode: file of sent SMS codes (default sms-outbox.jsonl)\n"
           "  --public-url URL     base URL handed out in replies (default from address and port)\n"
           "  --wechat-base URL    development mode: base of the stand-in WeChat pages\n"
           "  --qq-base URL        development mode: base of the stand-in QQ pages\n"
           "  --log FILE           request log (default standard error)\n"
           "  --log-max-mib N      the log is rotated at N MiB, three older files kept (default 16)\n"
           "  --report-rows N      reports and t.php visits kept of each kind, the newest (default 50000)\n"
           "  --threads N          request threads (default 16)\n"
           "  --peer-connections N connections one peer address may hold at once (default 8);\n"
           "                       more are closed at once\n"
           "  --new-devices N      new devices one address may add per hour (default 200); more\n"
           "                       are answered 429, known devices log in as ever\n"
           "  --device-sessions N  sessions one device code keeps for one account (default 100);\n"
           "                       a login past it ends the oldest, whose token then gets 403\n"
           "The first line on standard output is \"listening <base URL>\"; SIGTERM ends the server.\n";
}

bool CServerOptions::parse(const std::vector<std::string>& args, std::string& error, bool& help)
{
    help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help ends parsing at once: later arguments are not read and validate does not run.
        if (arg == "--help" || arg == "-h") {
            help = true;
            error = usage();
            return false;
        }
        // The only option without a value.
        if (arg == "--dev") {
            dev = true;
            continue;
        }
        // The numeric locals are made fresh for each argument, so only the current option's string
        // is filled when the conversions below run.
        std::string* text = nullptr;
        std::string portText;
        std::string threadsText;
        std::string peerText;
        std::string logMaxText;
        std::string reportRowsText;
        std::string newDevicesText;
        std::string deviceSessionsText;
        if (arg == "--listen") {
            text = &listen;
        } else if (arg == "--port") {
            text = &portText;
        } else if (arg == "--db") {
            text = &db;
        } else if (arg == "--tls-cert") {
            text = &tlsCert;
        } else if (arg == "--tls-key") {
            text = &tlsKey;
        } else if (arg == "--seed") {
            text = &seed;
        } else if (arg == "--log") {
            text = &logFile;
        } else if (arg == "--sms-outbox") {
            text = &smsOutbox;
        } else if (arg == "--public-url") {
            text = &publicUrl;
        } else if (arg == "--wechat-base") {
            text = &wechatBase;
        } else if (arg == "--qq-base") {
            text = &qqBase;
        } else if (arg == "--threads") {
            text = &threadsText;
        } else if (arg == "--peer-connections") {
            text = &peerText;
        } else if (arg == "--log-max-mib") {
            text = &logMaxText;
        } else if (arg == "--report-rows") {
            text = &reportRowsText;
        } else if (arg == "--new-devices") {
            text = &newDevicesText;
        } else if (arg == "--device-sessions") {
            text = &deviceSessionsText;
        } else {
            // Any argument that is not a known option lands here, including a bare value.
            error = "unknown option " + arg + "\n" + usage();
            return false;
        }
        // Fails only when the option is the last argument; the next argument is taken as the value
        // even if it begins with "--", so "--db --dev" names the database "--dev".
        if (i + 1 >= args.size()) {
            error = "option " + arg + " needs a value";
            return false;
        }
        *text = args[++i];
        if (arg == "--port" && !parsePort(portText, port)) {
            error = "--port needs a number from 0 to 65535, not " + portText;
            return false;
        }
        // Each row is an option, its text, its field and its upper bound; only the row named by
        // arg is converted, and text options match none. e.g. "--threads 1000" gives "--threads
        // needs a number from 1 to 999".
        for (const auto& [name, given, value, most] :
             {std::tuple<const char*, const std::string*, int*, int>{"--threads", &threadsText, &threads,
                                                                     999},
              {"--peer-connections", &peerText, &peerConnections, 999},
              {"--log-max-mib", &logMaxText, &logMaxMiB, 999},
              {"--report-rows", &reportRowsText, &reportRows, 10000000},
              {"--new-devices", &newDevicesText, &newDevices, 10000000},
              {"--device-sessions", &deviceSessionsText, &deviceSessions, 100000}}) {
            if (arg != name) {
                continue;
            }
            if (!parseCount(*given, most, *value)) {
                error = std::string(name) + " needs a number from 1 to " + std::to_string(most);
                return false;
            }
        }
    }
    return validate(error);
}

bool CServerOptions::validate(std::string& error) const
{
    // A certificate without a key, or a key without a certificate, is refused.
    if (tlsCert.empty() != tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    const bool loopback = isLoopbackAddress(listen);
    // Without TLS the listen address must be loopback.
    if (!tls() && !loopback) {
        error = "plain HTTP is served only on loopback; give --tls-cert and --tls-key to listen on " + listen;
        return false;
    }
    // Development mode needs loopback even when TLS is given.
    if (dev && !loopback) {
        error = "development mode runs only on loopback, not on " + listen;
        return false;
    }
    for (const std::string* url : {&publicUrl, &wechatBase, &qqBase}) {
        // Empty means the default; the scheme test is by prefix and case-sensitive.
        if (!url->empty() && url->rfind("https://", 0) != 0 && url->rfind("http://", 0) != 0) {
            error = "not an http or https URL: " + *url;
            return false;
        }
    }
    // These options are refused without --dev even when their values are valid URLs or files.
    if (!dev && (!wechatBase.empty() || !qqBase.empty() || !smsOutbox.empty())) {
        error = "--wechat-base, --qq-base and --sms-outbox belong to development mode (--dev)";
        return false;
    }
    return true;
}

} // namespace asrv
