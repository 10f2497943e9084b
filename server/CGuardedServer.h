#pragma once

// The HTTP library's server with its connections served through a guarded
// stream. The library reads any number of header lines, applies its payload
// limit only to bodies with a Content-Length and gives every connection a
// request thread for as long as the peer keeps sending, so a single peer
// could take the server's memory or all of its threads. Here the library
// still parses and answers every request; the stream below it counts what the
// parser consumes and fails the read once a limit is passed:
// - the header block (request line included): lines and bytes (431);
// - framing the library would read differently from a proxy in front of it:
//   a bare LF, Content-Length with Transfer-Encoding, Content-Lengths that
//   differ, a coding other than chunked, a malformed chunk (400, closed);
//   chunk trailers are read and dropped, counted against the header limits;
// - the body, whatever its framing (413); a request with neither
//   Content-Length nor Transfer-Encoding has none, where the library would
//   read one up to the peer's close;
// - a total deadline for a request's header block and body (408), and one
//   for sending a reply;
// - connections per peer address (an IPv6 peer counted by its /64,
//   peerKey): those over the cap are closed at once;
// - a connection's requests and lifetime; while a connection waits for a
//   thread, one that waits on its peer gives its thread up, so that no set
//   of slow peers holds every thread. Those that have sent nothing of a
//   request go first, then those of the address holding the most: a slow
//   but honest request gives way last.
// A refusal is sent whole before the connection closes: the write side is
// shut down and what the peer still sends is read and dropped for a moment,
// since closing with unread bytes resets the connection and the peer would
// lose the answer.

#include <httplib.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace asrv {

class CPeerCounter;

struct GuardLimits
{
    std::size_t headerLines = 100;       // request line and header lines
    std::size_t headerBytes = 32 * 1024; // the same, with their line ends
    std::size_t bodyBytes = 64 * 1024;   // decoded body
    // Chunk sizes and line ends on top of bodyBytes before the raw body is cut off.
    std::size_t bodyFraming = 16 * 1024;
    std::chrono::milliseconds requestDeadline{10000}; // TLS handshake, header block and body
    std::chrono::milliseconds readTimeout{5000};      // one read or write making no progress
    std::chrono::milliseconds writeDeadline{5000};    // one reply, from its first byte
    std::chrono::milliseconds keepAliveTimeout{5000}; // idle time between requests
    std::size_t keepAliveRequests = 500;
    // Past it, the next reply closes the connection.
    std::chrono::milliseconds connectionLifetime{30000};
    std::size_t connectionsPerPeer = 8;
    std::size_t threads = 16;
    // While a connection waits for a thread: how long one that waits on its
    // peer keeps its thread, idle between requests or within one.
    std::chrono::milliseconds idleYield{250};
    std::chrono::milliseconds stallYield{500};
    // Reading and dropping what a refused peer still sends: at most this
    // long, and until it pauses for 200 ms.
    std::chrono::milliseconds lingerTime{1000};
};

// Why the guard cut a request off; the error handler turns the library's
// 400 into the matching status.
enum class GuardFault { None, HeaderTooLarge, BodyTooLarge, Deadline, BadFraming, Preempted };

// Connections waiting for a request thread, and those waiting on their peer
// that may give theirs up. They stand in line: those idle (nothing of a
// request sent) before those stalled within one, then those whose address
// holds more connections, then the longest waiting. Only the first in line
// gives its thread up, once it has waited its patience: a request that is
// arriving is not cut off while a connection that sent nothing, or one of a
// crowded address, could give way instead, however fresh its wait.
class CConnectionBoard
{
public:
    using Clock = std::chrono::steady_clock;

    // A connection was accepted and waits for a thread.
    void queued();
    // It has a thread now.
    void started();
    // The connection of this key waits on its peer from since on, between
    // requests (idle) or within one; its address holds held connections.
    // Until endWait().
    void beginWait(const void* key, Clock::time_point since, bool idle, std::size_t held);
    void endWait(const void* key);
    // True when the waiting connection of this key is to end, freeing its
    // thread for one that waits for a thread: when it is the first in line
    // and has waited at least its patience, and, stalled within a request,
    // the connection longest waiting for a thread has waited stallPatience.
    bool yieldThread(const void* key, Clock::duration idlePatience, Clock::duration stallPatience);

private:
    struct Wait
    {
        Clock::time_point since;
        bool idle;
        std::size_t held;
    };

    std::mutex m_mutex;
    std::deque<Clock::time_point> m_queued; // when each connection waiting for a thread came
    std::size_t m_yielding = 0;
    std::map<const void*, Wait> m_waits;
};

// A connection's byte stream: the socket (non-blocking) with or without TLS,
// read through a buffer so that the parser's byte-by-byte line reads cost no
// system call each, and with every consumed byte counted against the limits.
class CGuardedStream : public httplib::Stream
{
public:
    // board: where the connection learns that others wait for a thread; may
    // be null. peers: the open connections per address, of which peer's
    // (its peerKey) place the connection in the board's line; may be null.
    CGuardedStream(int sock, SSL* ssl, const GuardLimits& limits, CConnectionBoard* board = nullptr,
                   const CPeerCounter* peers = nullptr, std::string peer = std::string());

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
    // The TLS handshake, within the request deadline.
    bool acceptTls();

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
    enum class Chunk {
        Size,
        Extension,
        SizeLf,
        Data,
        DataCr,
        DataLf,
        TrailerStart,
        Trailer,
        TrailerLf,
        LastLf,
        Done
    };

    // Fills the buffer; false on end of stream, error, read timeout or deadline.
    bool fill();
    // Waits for events until the time, in slices between which the thread
    // may be given up (idle: between requests); false when the time is up,
    // the thread is given up or stopping says so.
    bool waitPeer(short events, std::chrono::steady_clock::time_point until, bool idle,
                  const std::function<bool()>& stopping = {});
    // Hands out up to size buffered bytes of the header block, stopping after
    // its blank line; -1 when a limit is passed or the framing is ambiguous.
    ssize_t takeHeader(char* ptr, std::size_t size);
    // One header line, without its line end: notes the framing headers.
    void noteHeader(const std::string& line);
    // At the blank line: false when the framing headers are ambiguous.
    bool framingClear();
    // Body bytes with a length, or none.
    ssize_t takePlain(char* ptr, std::size_t size);
    // A chunked body: its framing checked, its trailers dropped.
    ssize_t takeChunked(char* ptr, std::size_t size);
    // Sets the fault; -1 for read() to return.
    ssize_t fail(GuardFault fault);

    int m_sock;
    SSL* m_ssl;
    const GuardLimits& m_limits;
    CConnectionBoard* m_board;
    const CPeerCounter* m_peers;
    std::string m_peer;
    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_inHeader = true;
    std::size_t m_headerBytes = 0;
    std::size_t m_headerLines = 0;
    std::string m_line; // the header line so far, its CR included
    // Framing headers seen: Content-Length (first value, whether all agree
    // and are numbers), Transfer-Encoding (count, last value).
    std::size_t m_lengths = 0;
    std::string m_length;
    bool m_lengthClear = true;
    std::size_t m_encodings = 0;
    std::string m_encoding;
    bool m_chunked = false;
    Chunk m_chunk = Chunk::Size;
    std::size_t m_sizeDigits = 0;
    std::size_t m_chunkLeft = 0;
    std::size_t m_bodyBytes = 0; // raw body bytes, framing included
    std::size_t m_bodyData = 0;  // decoded body bytes
    std::size_t m_written = 0;
    GuardFault m_fault = GuardFault::None;
    bool m_closing = false;
    bool m_yielded = false;
    bool m_replying = false;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_replyDeadline;
};

// Counts open connections per peer address.
class CPeerCounter
{
public:
    // False when the peer already has limit connections (nothing counted).
    bool enter(const std::string& peer, std::size_t limit);
    void leave(const std::string& peer);
    std::size_t held(const std::string& peer) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::size_t> m_open;
};

// The library's thread pool, telling the board of connections that wait.
class CGuardedPool : public httplib::TaskQueue
{
public:
    CGuardedPool(std::size_t threads, CConnectionBoard& board) : m_pool(threads), m_board(board) {}
    void enqueue(std::function<void()> fn) override;
    void shutdown() override { m_pool.shutdown(); }

private:
    httplib::ThreadPool m_pool;
    CConnectionBoard& m_board;
};

// Serves one accepted connection: the per-peer cap, the TLS handshake when
// ctx is given, then requests through processRequest until the connection
// ends. Closes the socket. onCutOff is told of a connection over the cap.
using RequestProcessor =
    std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed, SSL* ssl)>;
bool serveGuarded(int sock, SSL_CTX* ctx, const GuardLimits& limits, CPeerCounter& peers,
                  CConnectionBoard& board, const std::function<bool()>& stopping,
                  const RequestProcessor& processRequest,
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
        this->new_task_queue = [this] { return new CGuardedPool(m_limits.threads, m_board); };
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
            sock, ctx, m_limits, m_peers, m_board, [this] { return this->svr_sock_ == INVALID_SOCKET; },
            [this](httplib::Stream& stream, bool closeConnection, bool& connectionClosed, SSL* ssl) {
                return this->process_request(stream, closeConnection, connectionClosed,
                                             [ssl](httplib::Request& req) { req.ssl = ssl; });
            },
            onCutOff);
    }

    GuardLimits m_limits;
    CPeerCounter m_peers;
    CConnectionBoard m_board;
};

} // namespace asrv
