/*
 * Runs the account server program as a child process of a test and talks to it over HTTP or over
 * raw sockets. start makes a fresh numbered folder under TMPDIR and writes the seed there. It then
 * launches the program with port 0 and that folder's database and log, and waits for the first
 * stdout line, "listening <url>", taking the base URL and the port from it. client builds an
 * httplib client for that port, switching to HTTPS with the development CA when a --tls-cert
 * argument was given, and callApi and loginDevice build requests from a Device's values.
 * RawConnection writes bytes and reads answers by hand; port, client, logText and devKey only make
 * sense after a successful start.
 */
#include "ServerProcess.h"

#include "AccountProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace servertest {

namespace {

QStringList toQt(const std::vector<std::string>& args)
{
    QStringList list;
    for (const std::string& a : args) {
        list << QString::fromStdString(a);
    }
    return list;
}

// An empty TMPDIR is treated like an unset one, so the result is never an empty prefix that would
// put folders under the filesystem root.
std::string tmpDir()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

// Everything but ekey follows from diskSerial alone, so two devices made from the same serial
// differ only in their ekey. The device code is the first 32 hex characters of the serial's
// SHA-256, uppercased. The access token is built from a fixed number and the mac code.
Device makeDevice(const std::string& diskSerial)
{
    Device d;
    d.mac = proto::macCodeFromSerial(diskSerial);
    d.deviceCode = asrv::sha256Hex(diskSerial).substr(0, 32);
    // The cast to unsigned char keeps std::toupper away from negative char values, for which it is
    // undefined.
    for (char& c : d.deviceCode) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    d.accessToken = proto::createAccessToken(1765000000, d.mac);
    // Adapts asrv::randomBelow to the unsigned generator that createEkey takes.
    d.ekey = proto::createEkey([](unsigned n) { return static_cast<unsigned>(asrv::randomBelow(n)); });
    return d;
}

// The same text on every call; start writes it to seed.json only when withSeed is true. The
// ${base} placeholder in the first update URL is left as literal text here.
std::string testSeed()
{
    return R"({
  "products": [
    {"id": "torvane_win", "name": "Torvane", "scan_login_method": 1},
    {"id": "other_app", "name": "Other", "scan_login_method": 0}
  ],
  "updates": [
    {"soft_id": "torvane_win", "ver": "2.0.0", "url": "${base}files/torvane_win_install.exe",
     "updateDetails": "修复问题", "force_upgrade": true,
     "sha256": "3b5d8f3a7e0c4f4e9a0b6d4f3c2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e"},
    {"soft_id": "lumio_pdf", "ver": "3.1.0.0", "url": "https://downloads.example.com/lumio_pdf_inst.exe",
     "sha256": "aa5d8f3a7e0c4f4e9a0b6d4f3c2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e"}
  ],
  "recommendations": {
    "torvane_win": [
      {"id": 30, "name": "Carvo", "soft_identity": "carvo_zip", "exe_download": "https://example.com/c.exe",
       "hint": "C", "status": 1, "down_mode": 0},
      {"id": 10, "name": "Lumio", "soft_identity": "lumio_pdf", "url": "https://example.com/lumio",
       "exe_download": "https://example.com/l", "hint": "L", "status": 2, "down_mode": 1},
      {"id": 20, "name": "Nimbra", "soft_identity": "nimbra", "exe_download": "https://example.com/n.exe"}
    ]
  },
  "links": [
    {"act": "home", "name": "*", "url": "https://example.com/home"},
    {"act": "home", "name": "lumio_pdf", "url": "https://example.com/lumio-home"},
    {"act": "chatwithus", "name": "torvane_win", "url": "https://example.com/chat?x=1"}
  ],
  "ad_clicks": [
    {"device_code": "CLICKDEVICE0001", "strategy": "s7", "bd_vid": "bd-123", "qhclickid": "qh-9"}
  ]
})";
}

std::string freshDir()
{
    // The counter is shared by every call in the process, giving server-1, server-2 and so on. A
    // folder of the same name left from an earlier run is reused as it is, since mkpath does not
    // empty an existing folder.
    static std::atomic<int> counter{0};
    const std::string dir = tmpDir() + "/server-" + std::to_string(++counter);
    QDir().mkpath(QString::fromStdString(dir));
    return dir;
}

std::string devCaDir()
{
    // A function-local static initialised once per process: the script runs at most once with a 60
    // s bound. A failure is cached as "" and never retried.
    static const std::string dir = [] {
        const std::string target = tmpDir() + "/dev-ca";
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        // The target folder is the script's only argument; stdout and stderr are merged and not
        // read.
        script.start(QStringLiteral(MAKE_DEV_CA_SCRIPT), {QString::fromStdString(target)});
        if (!script.waitForFinished(60000) || script.exitCode() != 0) {
            return std::string();
        }
        return target;
    }();
    return dir;
}

// stop need not be called before destruction; a server still running is killed and given up to 5 s
// to end.
ServerProcess::~ServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServerProcess::start(const std::vector<std::string>& args, std::string& error, bool withSeed)
{
    m_dir = freshDir();
    // With port 0, the port is known only from the readiness line parsed below.
    std::vector<std::string> all = {
        "--port", "0", "--db", m_dir + "/account.db", "--log", m_dir + "/requests.log"};
    if (withSeed) {
        // The seed is written through a temporary stream that is flushed and closed at the end of
        // the statement, before the program starts; a failed write is not detected here.
        std::ofstream(m_dir + "/seed.json") << testSeed();
        all.insert(all.end(), {"--seed", m_dir + "/seed.json"});
    }
    // The caller's arguments come after the fixed ones.
    all.insert(all.end(), args.begin(), args.end());
    // Only the caller's arguments are checked. m_tls is never reset, so once a start has seen
    // --tls-cert, later clients of this object use HTTPS.
    for (const std::string& a : args) {
        m_tls = m_tls || a == "--tls-cert";
    }
    m_process.start(QStringLiteral(ACCOUNT_SERVER_PROGRAM), toQt(all));
    if (!m_process.waitForStarted(10000)) {
        error = "the server program did not start";
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Polls in 200 ms steps for at most 10 s in total, and stops early when the process is no
    // longer running.
    while (!m_process.canReadLine() && timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
    }
    if (!m_process.canReadLine()) {
        // Gives a dying process up to 2 s to end so that more of its stderr is in the message.
        m_process.waitForFinished(2000);
        error = "no readiness line; stderr: " + m_process.readAllStandardError().toStdString();
        return false;
    }
    const std::string line = m_process.readLine().trimmed().toStdString();
    const std::string prefix = "listening ";
    const std::size_t colon = line.rfind(':');
    if (line.compare(0, prefix.size(), prefix) != 0 || colon == std::string::npos || line.back() != '/') {
        error = "unexpected first line: " + line;
        return false;
    }
    m_baseUrl = line.substr(prefix.size());
    m_port = std::atoi(line.substr(colon + 1).c_str());
    // A port that parses to 0 or less fails the start without setting error.
    return m_port > 0;
}

int ServerProcess::stop()
{
    // On Unix terminate sends SIGTERM. When the process does not end within 10 s it is left
    // running, and the destructor kills it; a crash also gives -1.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

std::string ServerProcess::logText() const
{
    // The whole request log is read at once; a missing file gives "".
    std::ifstream in(m_dir + "/requests.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ServerProcess::errorText()
{
    // readAll consumes what it returns, so each call yields only stderr that arrived since the
    // last read, including the read in start's failure path.
    return m_process.readAllStandardError().toStdString();
}

std::string ServerProcess::devKey() const
{
    // Only the first line is returned; a missing file gives "".
    std::ifstream in(m_dir + "/account.db-dev-key");
    std::string key;
    std::getline(in, key);
    return key;
}

std::unique_ptr<httplib::Client> ServerProcess::client(bool keyed) const
{
    std::unique_ptr<httplib::Client> c;
    if (m_tls) {
        // Certificate verification is on and the host is 127.0.0.1. When devCaDir failed, the CA
        // path becomes "/ca.pem".
        c = std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(m_port));
        c->set_ca_cert_path((devCaDir() + "/ca.pem").c_str());
        c->enable_server_certificate_verification(true);
    } else {
        c = std::make_unique<httplib::Client>("127.0.0.1", m_port);
    }
    c->set_connection_timeout(5);
    c->set_read_timeout(10);
    // With keyed false, or with no key file beside the database, requests carry no X-Dev-Key
    // header.
    const std::string key = keyed ? devKey() : std::string();
    if (!key.empty()) {
        c->set_default_headers({{"X-Dev-Key", key}});
    }
    return c;
}

// Only stderr is kept; stdout is discarded. A program still running after 10 s is killed and
// reported as -1.
int runToEnd(const std::vector<std::string>& args, std::string& errorText)
{
    QProcess process;
    process.start(QStringLiteral(ACCOUNT_SERVER_PROGRAM), toQt(args));
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        errorText = "did not end";
        return -1;
    }
    errorText = process.readAllStandardError().toStdString();
    return process.exitCode();
}

// callApi appends these after the call's own parameters. mac_code here is the mac value, while
// loginDevice, whose call is not fixed, sends the device code under mac_code.
asrv::ParamList fixedParams(const Device& device, const std::string& token)
{
    return {{"mac_code", device.mac},
            {"os", "1"},
            {"source", "store"},
            {"device_code", device.deviceCode},
            {"source_soft_id", "torvane_win"},
            {"token", token},
            {"api_version", "2"},
            {"ekey", device.ekey}};
}

httplib::Headers fixedHeaders(const Device& device)
{
    return {
        {"os", "win"}, {"version", "1.0.0"}, {"soft", "torvane_win"}, {"accessToken", device.accessToken}};
}

std::string queryOf(const asrv::ParamList& params)
{
    std::string query;
    for (const asrv::Param& p : params) {
        // Values are percent-encoded and names are not. An empty list gives "", so the target ends
        // in a bare "?".
        query += (query.empty() ? "" : "&") + p.first + "=" + asrv::percentEncode(p.second);
    }
    return query;
}

std::string loginDevice(httplib::Client& client, const Device& device)
{
    // fixed is false, so only these six parameters are sent, with no headers and no token.
    const Json::Value reply = callApi(client, device,
                                      {"POST",
                                       "/api/login_device",
                                       {{"curr_ver", "1.0.0"},
                                        {"device_id", "Windows 10"},
                                        {"mac_code", device.deviceCode},
                                        {"os", "1"},
                                        {"soft_id", "torvane_win"},
                                        {"source", "store"}},
                                       "",
                                       false});
    // On a null reply, or one without data.token, jsoncpp's lookups yield null and asString gives
    // "".
    return reply["data"]["token"].asString();
}

Json::Value callApi(httplib::Client& client, const Device& device, const Call& call, int* status)
{
    // Own parameters come first; a name that also appears among the fixed ones is sent twice.
    asrv::ParamList params = call.own;
    httplib::Headers headers;
    if (call.fixed) {
        const asrv::ParamList tail = fixedParams(device, call.token);
        params.insert(params.end(), tail.begin(), tail.end());
        headers = fixedHeaders(device);
    }
    const std::string target = call.path + "?" + queryOf(params);
    const httplib::Result result =
        call.method == "POST" ? client.Post(target.c_str(), headers, "", "application/x-www-form-urlencoded")
                              : client.Get(target.c_str(), headers);
    // -1 when the request got no reply at all, for example a failed connection or a timeout.
    if (status) {
        *status = result ? result->status : -1;
    }
    Json::Value envelope;
    // Both a reply that does not parse and JSON that is not an object give a null value, so
    // callers cannot tell them apart without the status.
    if (!result || !asrv::parseJson(result->body, envelope) || !envelope.isObject()) {
        return Json::Value();
    }
    return envelope;
}

RawConnection::RawConnection(int port, const char* source)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // The 15 s receive timeout makes every recv loop below end with failure instead of hanging
    // when the server goes silent.
    timeval timeout{15, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // A failed socket call leaves m_fd at -1, so it surfaces here as a failed bind; connect is
    // tried only after bind succeeded.
    m_connected = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                  ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
}

RawConnection::~RawConnection()
{
    ::close(m_fd);
}

bool RawConnection::send(const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int RawConnection::status()
{
    std::string head;
    char c = 0;
    // Reads one byte at a time and stops at the first CRLF, so nothing past the status line is
    // consumed and rest() still sees it. "HTTP/1.1 413 Payload Too Large" gives 413; an HTTP/1.0
    // line gives 0.
    while (head.find("\r\n") == std::string::npos && ::recv(m_fd, &c, 1, 0) == 1) {
        head.push_back(c);
    }
    return head.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(head.c_str() + 9) : 0;
}

int RawConnection::readAnswer()
{
    std::string head;
    char c = 0;
    // Byte-wise reading stops exactly at the blank line, so the body and any later answer stay in
    // the socket.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (::recv(m_fd, &c, 1, 0) != 1) {
            return 0;
        }
        head.push_back(c);
    }
    if (head.compare(0, 9, "HTTP/1.1 ") != 0) {
        return 0;
    }
    // The match is case-sensitive and needs one space. The 18 skipped characters are CRLF plus
    // "Content-Length: ". Without the field the body is taken as empty; chunked bodies are not
    // read.
    const std::size_t field = head.find("\r\nContent-Length: ");
    std::size_t length =
        field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 18, nullptr, 10);
    char buffer[4096];
    while (length > 0) {
        // The read is bounded by the remaining length so that no byte of the next answer is
        // swallowed.
        const ssize_t n = ::recv(m_fd, buffer, std::min(length, sizeof buffer), 0);
        if (n <= 0) {
            return 0;
        }
        length -= static_cast<std::size_t>(n);
    }
    return std::atoi(head.c_str() + 9);
}

std::vector<int> RawConnection::statusesUntilClose()
{
    std::vector<int> statuses;
    // Ends at the first 0, which covers a close, a reset, the 15 s timeout or a head that does not
    // start with HTTP/1.1.
    for (int status = readAnswer(); status != 0; status = readAnswer()) {
        statuses.push_back(status);
    }
    return statuses;
}

std::string RawConnection::rest()
{
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // Ends on close, on error or when the receive timeout expires, returning what arrived until
    // then.
    while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

bool RawConnection::closedByServer(std::chrono::milliseconds wait)
{
    pollfd ready{m_fd, POLLIN, 0};
    // A poll timeout means the connection is still open. Data that is merely readable goes on to
    // the one-byte check.
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    // A reset counts as closed too: a line sent after the close may
    // have been answered with one.
    char c = 0;
    // This is not a peek: when the server sent data instead of closing, one byte of it is consumed
    // and the result is false.
    const ssize_t n = ::recv(m_fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::string repeat(const std::string& text, std::size_t times)
{
    std::string out;
    // times 0 gives "".
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

std::string chunked(std::size_t chunks, std::size_t chunkSize)
{
    char size[32];
    // Example: chunked(2, 16) gives "10\r\n" plus 16 x's plus "\r\n", twice, then "0\r\n\r\n".
    // With chunkSize 0, every repeated piece already reads as a last chunk.
    std::snprintf(size, sizeof size, "%zx\r\n", chunkSize);
    return repeat(size + std::string(chunkSize, 'x') + "\r\n", chunks) + "0\r\n\r\n";
}

} // namespace servertest
