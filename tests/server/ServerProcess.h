#pragma once

// The account server program as a child process of a test, and a client
// that speaks to it the way the product's account client does.

#include "CServerContext.h"
#include "ServerUtil.h"

#include <httplib.h>

#include <QProcess>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace servertest {

// A device as the client sees it: mac code, device code, access token, tag.
struct Device
{
    std::string mac;
    std::string deviceCode;
    std::string accessToken;
    std::string ekey;
};
Device makeDevice(const std::string& diskSerial);

// The seed the tests share (products, updates, recommendations, links, clicks).
std::string testSeed();
// A fresh folder below the test's TMPDIR.
std::string freshDir();
// The development CA and server certificate of scripts/make-dev-ca.sh in the
// test's TMPDIR, made once per test process; "" when that failed.
std::string devCaDir();

class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess();

    // Starts the program with --port 0, a database, a log and a seed in a
    // fresh folder, plus the given arguments, and waits (bounded) for the
    // readiness line. False with a message when it did not come.
    bool start(const std::vector<std::string>& args, std::string& error, bool withSeed = true);
    // SIGTERM, then the exit code (-1 when it did not end within the bound).
    int stop();

    int port() const { return m_port; }
    const std::string& baseUrl() const { return m_baseUrl; }
    const std::string& dir() const { return m_dir; }
    std::string logText() const;
    std::string errorText();

    // The development key the server wrote beside its database ("" without
    // development mode).
    std::string devKey() const;
    // A client of the server; keyed: it sends the development key.
    std::unique_ptr<httplib::Client> client(bool keyed = true) const;

private:
    QProcess m_process;
    std::string m_dir;
    std::string m_baseUrl;
    int m_port = 0;
    bool m_tls = false;
};

// A TCP connection to 127.0.0.1:port from the loopback address source, for
// what an HTTP client would not send.
class RawConnection
{
public:
    explicit RawConnection(int port, const char* source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }

    // Sends what it can; false when the server closed or reset before all
    // of data went out (it may close while a large request is on its way).
    bool send(const std::string& data);
    // The status of the answer, 0 when the connection ended without one.
    int status();
    // Reads one answer whole (by its Content-Length); its status, 0 when the
    // connection ended first.
    int readAnswer();
    // The statuses of the answers up to the server's close; a reset ends
    // the list.
    std::vector<int> statusesUntilClose();
    // What the server sends up to its close.
    std::string rest();
    // True when the server closes the connection without a byte within the
    // wait; false while it stays open.
    bool closedByServer(std::chrono::milliseconds wait);

private:
    int m_fd = -1;
    bool m_connected = false;
};

std::string repeat(const std::string& text, std::size_t times);
// A chunked body of chunks of chunkSize bytes each, with its last chunk
// and no trailer.
std::string chunked(std::size_t chunks, std::size_t chunkSize);

// Runs the program to its end with the arguments; exit code and stderr.
int runToEnd(const std::vector<std::string>& args, std::string& errorText);

// One API call, built like the product's client builds it: own parameters,
// then the fixed parameters and headers. The envelope, or null when the reply
// is not a JSON object (status in *status).
struct Call
{
    std::string method = "GET";
    std::string path;
    asrv::ParamList own;
    std::string token;
    bool fixed = true; // false: own parameters only, no headers
};
Json::Value callApi(httplib::Client& client, const Device& device, const Call& call, int* status = nullptr);
// Logs the device in with the development product; the session token, empty
// when the server refused.
std::string loginDevice(httplib::Client& client, const Device& device);

// The request tail of the fixed parameters and the fixed headers.
asrv::ParamList fixedParams(const Device& device, const std::string& token);
httplib::Headers fixedHeaders(const Device& device);
std::string queryOf(const asrv::ParamList& params);

} // namespace servertest
