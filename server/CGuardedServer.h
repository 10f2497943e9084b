#pragma once

// The HTTP library's server with its connections served through a guarded
// stream. The library reads any number of header lines, applies its payload
// limit only to bodies with a Content-Length and gives every connection a
// request thread for as long as the peer keeps sending, so a single peer
// could take the server's memory or all of its threads. Here the library
// still parses and answers every request; the stream below it counts what the
// parser consumes and fails the read once a limit is passed:
// - the header block (request line included): lines and bytes (431);
// - the body, whatever its framing (413);
// - a total deadline for a request's header block and body (408);
// - connections per peer address: those over the cap are closed at once.

#include <httplib.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace asrv {

struct GuardLimits
{
    std::size_t headerLines = 100;       // request line and header lines
    std::size_t headerBytes = 32 * 1024; // the same, with their line ends
    std::size_t bodyBytes = 64 * 1024;   // decoded body
    // Chunk sizes and line ends on top of bodyBytes before the raw body is cut off.
    std::size_t bodyFraming = 16 * 1024;
    std::chrono::milliseconds requestDeadline{10000}; // TLS handshake, header block and body
    std::chrono::milliseconds readTimeout{5000};      // one read or write making no progress
    std::chrono::milliseconds keepAliveTimeout{5000}; // idle time between requests
    std::size_t keepAliveRequests = 1000;
    std::size_t connectionsPerPeer = 8;
};

// Why the guard cut a request off; the error handler turns the library's
// 400 into the matching status.
enum class GuardFault { None, HeaderTooLarge, BodyTooLarge, Deadline };

// A connection's byte stream: the socket (non-blocking) with or without TLS,
// read through a buffer so that the parser's byte-by-byte line reads cost no
// system call each, and with every consumed byte counted against the limits.
class CGuardedStream : public httplib::Stream
{
public:
    CGuardedStream(int sock, SSL* ssl, const GuardLimits& limits);

    // The stream of the request being served on this thread, or null.
    static CGuardedStream* current();

    // Starts counting a new request: header phase, fresh deadline.
    void beginRequest();
    GuardFault fault() const { return m_fault; }
    // When the request's first byte was there.
    std::chrono::steady_clock::time_point started() const { return m_started; }
    // Bytes written since beginRequest().
    std::size_t written() const { return m_written; }
    // Buffered bytes not consumed yet (a pipelined request).
    bool hasBuffered() const;
    // Waits up to timeout for the next request's first byte; false when the
    // peer closed, went quiet or stop() was asked for.
    bool waitForRequest(std::chrono::milliseconds timeout, const std::function<bool()>& stopping);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return m_sock; }

    // The answer went out with parts of the request still unread: the
    // connection ends after it.
    void closeAfterResponse() { m_closing = true; }
    bool closing() const { return m_closing; }

private:
    // Fills the buffer; false on end of stream, error, read timeout or deadline.
    bool fill();
    // Hands out up to size buffered bytes of the header block, stopping after
    // its blank line; -1 when a limit is passed.
    ssize_t takeHeader(char* ptr, std::size_t size);

    int m_sock;
    SSL* m_ssl;
    const GuardLimits& m_limits;
    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_inHeader = true;
    std::size_t m_headerBytes = 0;
    std::size_t m_headerLines = 0;
    std::size_t m_lineBytes = 0; // bytes of the header line so far
    char m_lineFirst = 0;
    std::size_t m_bodyBytes = 0;
    std::size_t m_written = 0;
    GuardFault m_fault = GuardFault::None;
    bool m_closing = false;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_deadline;
};

// Counts open connections per peer address.
class CPeerCounter
{
public:
    // False when the peer already has limit connections (nothing counted).
    bool enter(const std::string& peer, std::size_t limit);
    void leave(const std::string& peer);

private:
    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_open;
};

// Serves one accepted connection: the per-peer cap, the TLS handshake when
// ctx is given, then requests through processRequest until the connection
// ends. Closes the socket. onRefused is told of a connection over the cap.
using RequestProcessor =
    std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed, SSL* ssl)>;
bool serveGuarded(int sock, SSL_CTX* ctx, const GuardLimits& limits, CPeerCounter& peers,
                  const std::function<bool()>& stopping, const RequestProcessor& processRequest,
                  const std::function<void(const std::string& peer, int status)>& onCutOff);

// Base is httplib::Server or httplib::SSLServer.
template <class Base>
class TGuardedServer : public Base
{
public:
    template <class... Args>
    explicit TGuardedServer(const GuardLimits& limits, Args&&... args)
        : Base(std::forward<Args>(args)...), m_limits(limits)
    {
    }

    // Told of a connection closed by the guard without a library answer
    // (over the peer cap, or cut off before a request line was whole).
    std::function<void(const std::string& peer, int status)> onCutOff;

private:
    bool process_and_close_socket(socket_t sock) override
    {
        SSL_CTX* ctx = nullptr;
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) {
            ctx = this->ssl_context();
        }
        return serveGuarded(
            sock, ctx, m_limits, m_peers, [this] { return this->svr_sock_ == INVALID_SOCKET; },
            [this](httplib::Stream& stream, bool closeConnection, bool& connectionClosed, SSL* ssl) {
                return this->process_request(stream, closeConnection, connectionClosed,
                                             [ssl](httplib::Request& req) { req.ssl = ssl; });
            },
            onCutOff);
    }

    GuardLimits m_limits;
    CPeerCounter m_peers;
};

} // namespace asrv
