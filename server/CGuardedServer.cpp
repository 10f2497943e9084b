/*
 * Serves each accepted socket under limits on time, size and framing. serveGuarded counts the
 * connection against its peer's cap, makes the socket non-blocking, optionally runs the TLS
 * handshake, and then loops over keep-alive requests, handing a CGuardedStream to the request
 * processor. The stream's read checks the header block line by line and then the body as plain or
 * chunked; on a problem it sets a fault, which serveGuarded turns into a 4xx answer when nothing
 * was written yet. While a stream waits on its peer it registers on the CConnectionBoard, which
 * lets the first-ranked idle or stalled connection give its thread up when connections queue for
 * the pool. CPeerCounter holds the per-peer open counts shared by all threads.
 */
#include "CGuardedServer.h"

#include "ServerUtil.h"

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <strings.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asrv {

namespace {

using Clock = std::chrono::steady_clock;

// The stream serving on this thread, as returned by current(); serveGuarded sets it around one
// connection and then restores the value it found.
thread_local CGuardedStream* t_current = nullptr;

// Waits until sock is ready for events, at most until; false when it did not
// become ready in time.
bool waitSocket(int sock, short events, Clock::time_point until)
{
    // The time left is recomputed on each pass, so a poll interrupted by a signal resumes with
    // what remains rather than the full wait; a poll that timed out (n == 0) ends on the next
    // pass, when left is no longer positive.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{sock, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

// A zero-timeout poll tells whether input (or a hang-up) is waiting right now, without blocking.
bool readableNow(int sock)
{
    pollfd p{sock, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Numeric host and port text, without any name lookup; on failure the result is empty and *port is
// left untouched.
std::string addressText(const sockaddr_storage& addr, socklen_t length, int* port)
{
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return std::string();
    }
    if (port) {
        *port = std::atoi(service);
    }
    return host;
}

// Empty when the socket has no peer address to report.
std::string peerAddress(int sock, int* port = nullptr)
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        return std::string();
    }
    return addressText(addr, length, port);
}

// How often a connection waiting on its peer looks whether another waits
// for its thread.
constexpr std::chrono::milliseconds kSlice{50};

// Gives the value of a hex digit of either case for chunk sizes; value is left unchanged for any
// other character.
bool isHex(char c, std::size_t& value)
{
    if (c >= '0' && c <= '9') {
        value = static_cast<std::size_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<std::size_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<std::size_t>(c - 'A' + 10);
    } else {
        return false;
    }
    return true;
}

// Strips spaces and tabs at both ends, so " \t12 " gives "12" and an all-blank text gives "".
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads and drops what the peer still sends after the write side is shut
// down, for a moment: a close with unread bytes resets the connection, and
// the reset can overtake the answer on its way.
void lingerClose(int sock, const GuardLimits& limits)
{
    ::shutdown(sock, SHUT_WR);
    const Clock::time_point until = Clock::now() + limits.lingerTime;
    char buffer[16384];
    // Each poll waits at most 200 ms, and the whole drain ends at lingerTime, at the peer's close
    // (recv gives 0) or at a hard error.
    while (waitSocket(sock, POLLIN, std::min(until, Clock::now() + std::chrono::milliseconds(200)))) {
        const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            break;
        }
    }
}

// The fixed answer for a request cut off by a fault, always with Connection: close because the
// connection ends after it. Deadline and Preempted both give 408, and None gives null with status
// 0.
const char* cutOffAnswer(GuardFault fault, int& status)
{
    switch (fault) {
    case GuardFault::HeaderTooLarge:
        status = 431;
        return "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: "
               "0\r\n\r\n";
    case GuardFault::BodyTooLarge:
        status = 413;
        return "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case GuardFault::Deadline:
    case GuardFault::Preempted:
        status = 408;
        return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case GuardFault::BadFraming:
        status = 400;
        return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case GuardFault::None:
        break;
    }
    status = 0;
    return nullptr;
}

} // namespace

// --- board ------------------------------------------------------------------

void CConnectionBoard::queued()
{
    // The stamp of each connection entering the pool queue; the front of m_queued is the oldest
    // one still waiting.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queued.push_back(Clock::now());
}

void CConnectionBoard::started()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pool starts connections in the order they came.
    if (!m_queued.empty()) {
        m_queued.pop_front();
    }
    // A grant from yieldThread stays counted in m_yielding until some connection starts, so one
    // queued connection does not make several waiters give up their threads.
    if (m_yielding > 0) {
        --m_yielding;
    }
}

void CConnectionBoard::beginWait(const void* key, Clock::time_point since, bool idle, std::size_t held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waits[key] = Wait{since, idle, held};
}

void CConnectionBoard::endWait(const void* key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waits.erase(key);
}

bool CConnectionBoard::yieldThread(const void* key, Clock::duration idlePatience,
                                   Clock::duration stallPatience)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // When every queued connection already has a thread promised by an earlier yield, nobody else
    // needs to give way: 2 queued and 2 yielding gives false. This also guarantees m_queued is not
    // empty below.
    if (m_queued.size() <= m_yielding) {
        return false;
    }
    // Ranks waiters as follows: idle ones (between requests) come before stalled ones
    // (mid-request). Within each group, the one whose peer holds more connections comes first,
    // then the one waiting longest.
    const auto first = std::min_element(m_waits.begin(), m_waits.end(), [](const auto& a, const auto& b) {
        const Wait& x = a.second;
        const Wait& y = b.second;
        if (x.idle != y.idle) {
            return x.idle;
        }
        return x.held != y.held ? x.held > y.held : x.since < y.since;
    });
    // The first in line that has not waited its patience yet holds the
    // others back: it will give way soon, or its peer goes on sending. A
    // request that is arriving is cut off only for a connection that has
    // waited for a thread as long: while threads come free on their own,
    // none needs to be taken.
    const Clock::time_point now = Clock::now();
    // Only the first in line yields, and only after its patience. For a stalled wait the oldest
    // queued connection must also have waited stallPatience: with stallPatience 5 s, a connection
    // stalled for 10 s does not yield while the oldest queued one came 2 s ago.
    if (first == m_waits.end() || first->first != key ||
        now - first->second.since < (first->second.idle ? idlePatience : stallPatience) ||
        (!first->second.idle && now - m_queued.front() < stallPatience)) {
        return false;
    }
    // The wait is erased so it cannot be picked twice, and the promised thread is counted until
    // started() settles it.
    m_waits.erase(key);
    ++m_yielding;
    return true;
}

void CGuardedPool::enqueue(std::function<void()> fn)
{
    // The stamp goes in before the task reaches the pool, so the started() inside the task always
    // finds one to drop.
    m_board.queued();
    m_pool.enqueue(std::move(fn));
}

// --- stream -----------------------------------------------------------------

CGuardedStream::CGuardedStream(int sock, SSL* ssl, const GuardLimits& limits, CConnectionBoard* board,
                               const CPeerCounter* peers, std::string peer)
    : m_sock(sock), m_ssl(ssl), m_limits(limits), m_board(board), m_peers(peers), m_peer(std::move(peer))
{
    // Per-request state, including m_deadline, is set before acceptTls, which waits against that
    // deadline.
    beginRequest();
}

CGuardedStream* CGuardedStream::current()
{
    return t_current;
}

// The read buffer positions are left alone, so bytes already read past the previous request stay
// for this one.
void CGuardedStream::beginRequest()
{
    m_inHeader = true;
    m_headerBytes = 0;
    m_headerLines = 0;
    m_line.clear();
    m_lengths = 0;
    m_length.clear();
    m_lengthClear = true;
    m_encodings = 0;
    m_encoding.clear();
    m_chunked = false;
    m_chunk = Chunk::Size;
    m_sizeDigits = 0;
    m_chunkLeft = 0;
    m_bodyBytes = 0;
    m_bodyData = 0;
    m_written = 0;
    m_fault = GuardFault::None;
    m_closing = false;
    m_replying = false;
    m_started = Clock::now();
    // A single deadline covers all reads of this request, however many there are.
    m_deadline = m_started + m_limits.requestDeadline;
}

bool CGuardedStream::hasBuffered() const
{
    // Data buffered here or already decrypted inside OpenSSL is invisible to a poll on the socket,
    // so both are checked.
    return m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0);
}

bool CGuardedStream::waitPeer(short events, Clock::time_point until, bool idle,
                              const std::function<bool()>& stopping)
{
    // The first slice is waited without registering, so a peer that answers within kSlice never
    // shows on the board.
    if (waitSocket(m_sock, events, std::min(until, Clock::now() + kSlice))) {
        return true;
    }
    if (m_board) {
        // Registers with the start time back-dated by the slice already waited. held is the peer's
        // open count under its key, or 1 without a counter.
        m_board->beginWait(this, Clock::now() - kSlice, idle, m_peers ? m_peers->held(m_peer) : 1);
    }
    bool ready = false;
    for (;;) {
        if (waitSocket(m_sock, events, std::min(until, Clock::now() + kSlice))) {
            ready = true;
            break;
        }
        if (Clock::now() >= until || (stopping && stopping())) {
            break;
        }
        // The board picked this wait: the thread is given up, and m_yielded makes fill report
        // Preempted.
        if (m_board && m_board->yieldThread(this, m_limits.idleYield, m_limits.stallYield)) {
            m_yielded = true;
            break;
        }
    }
    if (m_board) {
        m_board->endWait(this);
    }
    return ready;
}

bool CGuardedStream::waitForRequest(std::chrono::milliseconds timeout, const std::function<bool()>& stopping)
{
    // Buffered bytes count as a request already there (a pipelined one) without any wait;
    // otherwise it waits as an idle connection until timeout or until stopping says so.
    return hasBuffered() || waitPeer(POLLIN, Clock::now() + timeout, true, stopping);
}

bool CGuardedStream::acceptTls()
{
    // Until its first byte the peer has sent nothing: it waits as one idle.
    if (!waitPeer(POLLIN, m_deadline, true)) {
        return false;
    }
    // The non-blocking handshake is retried after waiting for the direction OpenSSL asks for. Once
    // the handshake is under way the connection waits as stalled, not idle, and still within the
    // request deadline.
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_accept(m_ssl);
        if (rc == 1) {
            return true;
        }
        const int error = SSL_get_error(m_ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            return false;
        }
        if (!waitPeer(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, m_deadline, false)) {
            return false;
        }
    }
}

bool CGuardedStream::fill()
{
    // Called only when the buffer is empty, so the new bytes always start at the front.
    m_begin = 0;
    m_end = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= m_deadline) {
            m_fault = GuardFault::Deadline;
            return false;
        }
        // Each wait is bounded by readTimeout as well as by the request deadline.
        const Clock::time_point until = std::min(m_deadline, now + m_limits.readTimeout);
        short waitFor = POLLIN;
        if (m_ssl) {
            ERR_clear_error();
            const int n = SSL_read(m_ssl, m_buffer, sizeof m_buffer);
            if (n > 0) {
                m_end = static_cast<std::size_t>(n);
                return true;
            }
            const int error = SSL_get_error(m_ssl, n);
            // OpenSSL may have to send before it can read, so the wait is for writability then.
            if (error == SSL_ERROR_WANT_WRITE) {
                waitFor = POLLOUT;
            } else if (error != SSL_ERROR_WANT_READ) {
                return false;
            }
        } else {
            const ssize_t n = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
            if (n > 0) {
                m_end = static_cast<std::size_t>(n);
                return true;
            }
            // recv giving 0 is the peer's close; it returns false with no fault set, so no cut-off
            // answer follows.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return false;
            }
        }
        if (!waitPeer(waitFor, until, false)) {
            // A wait that lapsed only at readTimeout, before the deadline and without a yield,
            // fails the read with no fault set.
            if (m_yielded) {
                m_fault = GuardFault::Preempted;
            } else if (Clock::now() >= m_deadline) {
                m_fault = GuardFault::Deadline;
            }
            return false;
        }
    }
}

// Records the fault for later read calls and for serveGuarded, and returns -1 as a read error to
// the library.
ssize_t CGuardedStream::fail(GuardFault fault)
{
    m_fault = fault;
    return -1;
}

void CGuardedStream::noteHeader(const std::string& line)
{
    // Only the framing headers are tracked. "007" and "7" both give length "7" and agree. "7"
    // after "8", an empty value or "+7" clears m_lengthClear. Only the first length is kept. Every
    // Transfer-Encoding line is counted and the last value is kept.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const std::string name = line.substr(0, colon);
    const std::string value = trimmed(line.substr(colon + 1));
    if (::strcasecmp(name.c_str(), "Content-Length") == 0) {
        // Leading zeros make no other length; anything but digits does.
        const std::size_t digits = value.find_first_not_of('0');
        const std::string length = digits == std::string::npos ? "0" : value.substr(digits);
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
            (m_lengths > 0 && length != m_length)) {
            m_lengthClear = false;
        }
        if (m_lengths++ == 0) {
            m_length = length;
        }
    } else if (::strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
        ++m_encodings;
        m_encoding = value;
    }
}

bool CGuardedStream::framingClear()
{
    // The library reads chunked only for exactly "chunked" and then ignores
    // a Content-Length; a proxy in front may read either.
    m_chunked = m_encodings == 1 && ::strcasecmp(m_encoding.c_str(), "chunked") == 0;
    // Clear only when all lengths are digit-only and equal, and there is either no
    // Transfer-Encoding at all or exactly one "chunked" with no Content-Length. "gzip, chunked" is
    // not m_chunked, so it fails with 400.
    return m_lengthClear && (m_encodings == 0 || (m_chunked && m_lengths == 0));
}

// Passes header bytes to the library one at a time after checking each, and stops at the blank
// line that ends the block, so body bytes stay buffered for takePlain or takeChunked.
ssize_t CGuardedStream::takeHeader(char* ptr, std::size_t size)
{
    std::size_t taken = 0;
    while (taken < size && m_begin < m_end && m_inHeader) {
        const char c = m_buffer[m_begin];
        // Every byte, CR and LF included, counts against headerBytes.
        if (++m_headerBytes > m_limits.headerBytes) {
            return fail(GuardFault::HeaderTooLarge);
        }
        if (c == '\n') {
            // Without its CR the library would skip the line, where a proxy
            // would read a header.
            if (m_line.empty() || m_line.back() != '\r') {
                return fail(GuardFault::BadFraming);
            }
            m_line.pop_back();
            // A blank line ends the block only after the request line. A blank first line is
            // counted as the request line instead.
            if (m_line.empty() && m_headerLines > 0) {
                if (!framingClear()) {
                    return fail(GuardFault::BadFraming);
                }
                m_inHeader = false;
            } else if (++m_headerLines > m_limits.headerLines) {
                return fail(GuardFault::HeaderTooLarge);
            } else if (m_headerLines > 1) {
                noteHeader(m_line);
            }
            m_line.clear();
        } else {
            m_line.push_back(c);
        }
        // Bytes reach the library unchanged, CRLF included, and only after passing the checks
        // above.
        ptr[taken++] = c;
        ++m_begin;
    }
    return static_cast<ssize_t>(taken);
}

ssize_t CGuardedStream::takePlain(char* ptr, std::size_t size)
{
    // Copies whatever is buffered, but never past bodyBytes + bodyFraming in total. Once that cap
    // is reached, a call fails with BodyTooLarge rather than returning 0.
    const std::size_t cap = m_limits.bodyBytes + m_limits.bodyFraming;
    if (m_bodyBytes >= cap) {
        return fail(GuardFault::BodyTooLarge);
    }
    const std::size_t n = std::min({size, m_end - m_begin, cap - m_bodyBytes});
    std::memcpy(ptr, m_buffer + m_begin, n);
    m_begin += n;
    m_bodyBytes += n;
    return static_cast<ssize_t>(n);
}

// Chunk data goes out in runs. Every size, extension and CRLF byte is also passed on, counted
// against the cap, so the library decodes the chunked framing itself. Trailer bytes are only
// checked and dropped.
ssize_t CGuardedStream::takeChunked(char* ptr, std::size_t size)
{
    const std::size_t cap = m_limits.bodyBytes + m_limits.bodyFraming;
    std::size_t taken = 0;
    while (taken < size && m_begin < m_end) {
        if (m_chunk == Chunk::Data) {
            const std::size_t n = std::min({size - taken, m_end - m_begin, m_chunkLeft});
            std::memcpy(ptr + taken, m_buffer + m_begin, n);
            m_begin += n;
            taken += n;
            m_bodyBytes += n;
            m_chunkLeft -= n;
            if (m_chunkLeft == 0) {
                m_chunk = Chunk::DataCr;
            }
            continue;
        }
        const char c = m_buffer[m_begin++];
        std::size_t digit = 0;
        // Trailer lines are the peer's own fields, which nothing here reads:
        // dropped, but held to the header block's limits.
        const bool trailer = m_chunk == Chunk::Trailer || m_chunk == Chunk::TrailerLf ||
                             (m_chunk == Chunk::TrailerStart && c != '\r');
        if (trailer) {
            if (++m_headerBytes > m_limits.headerBytes) {
                return fail(GuardFault::HeaderTooLarge);
            }
        } else if (++m_bodyBytes > cap) {
            return fail(GuardFault::BodyTooLarge);
        }
        switch (m_chunk) {
        case Chunk::Size:
            if (isHex(c, digit)) {
                ++m_sizeDigits;
                // For size "c8" with bodyBytes 1000 and 900 data bytes so far, 'c' gives 12, which
                // is fine, but '8' gives 200 and 1100 > 1000 fails. Checking after each digit
                // keeps m_chunkLeft bounded, so a long run of digits cannot overflow it.
                m_chunkLeft = m_chunkLeft * 16 + digit;
                if (m_bodyData + m_chunkLeft > m_limits.bodyBytes) {
                    return fail(GuardFault::BodyTooLarge);
                }
            } else if (m_sizeDigits > 0 && (c == ';' || c == '\r')) {
                m_chunk = c == ';' ? Chunk::Extension : Chunk::SizeLf;
            } else {
                return fail(GuardFault::BadFraming);
            }
            break;
        case Chunk::Extension:
        case Chunk::Trailer:
            // Text up to the line's CR; a bare LF is no line end here either.
            if (c == '\r') {
                m_chunk = m_chunk == Chunk::Extension ? Chunk::SizeLf : Chunk::TrailerLf;
            } else if (c == '\n') {
                return fail(GuardFault::BadFraming);
            }
            break;
        case Chunk::SizeLf:
            if (c != '\n') {
                return fail(GuardFault::BadFraming);
            }
            // m_bodyData sums the declared chunk sizes. A zero size is the last chunk and leads to
            // the trailers.
            m_bodyData += m_chunkLeft;
            m_sizeDigits = 0;
            m_chunk = m_chunkLeft == 0 ? Chunk::TrailerStart : Chunk::Data;
            break;
        case Chunk::DataCr:
        case Chunk::LastLf:
        case Chunk::DataLf:
            if (c != (m_chunk == Chunk::DataCr ? '\r' : '\n')) {
                return fail(GuardFault::BadFraming);
            }
            // DataCr leads to DataLf and then to the next Size; LastLf leads to Done.
            m_chunk = m_chunk == Chunk::DataCr ? Chunk::DataLf
                                               : (m_chunk == Chunk::DataLf ? Chunk::Size : Chunk::Done);
            break;
        case Chunk::TrailerStart:
            if (c == '\n') {
                return fail(GuardFault::BadFraming);
            }
            m_chunk = c == '\r' ? Chunk::LastLf : Chunk::Trailer;
            break;
        case Chunk::TrailerLf:
            if (c != '\n') {
                return fail(GuardFault::BadFraming);
            }
            // Trailer lines count toward headerLines together with the header block's own lines.
            if (++m_headerLines > m_limits.headerLines) {
                return fail(GuardFault::HeaderTooLarge);
            }
            m_chunk = Chunk::TrailerStart;
            break;
        case Chunk::Data:
        case Chunk::Done:
            break;
        }
        // Every non-trailer byte is handed out, framing included.
        if (!trailer) {
            ptr[taken++] = c;
        }
    }
    return static_cast<ssize_t>(taken);
}

ssize_t CGuardedStream::read(char* ptr, std::size_t size)
{
    if (m_fault != GuardFault::None) {
        return -1;
    }
    // Neither a length nor a coding: the body is empty, not what comes up
    // to the peer's close.
    if (size == 0 || (!m_inHeader && !m_chunked && m_lengths == 0)) {
        return 0;
    }
    for (;;) {
        // Refills only when the buffer is empty. A failed fill leaves a fault set, or none when
        // the peer closed or errored.
        if (m_begin == m_end && !fill()) {
            return -1;
        }
        const ssize_t n =
            m_inHeader ? takeHeader(ptr, size) : (m_chunked ? takeChunked(ptr, size) : takePlain(ptr, size));
        // Nothing to hand out when all that came was dropped trailer bytes.
        if (n != 0) {
            return n;
        }
    }
}

ssize_t CGuardedStream::write(const char* ptr, std::size_t size)
{
    // The first write of each request starts one reply deadline for all its writes, until
    // beginRequest clears m_replying.
    if (!m_replying) {
        m_replying = true;
        m_replyDeadline = Clock::now() + m_limits.writeDeadline;
    }
    std::size_t done = 0;
    while (done < size) {
        short waitFor = POLLOUT;
        if (m_ssl) {
            ERR_clear_error();
            // SSL_write takes an int length, so each call passes at most 1 MiB.
            const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1 << 20));
            const int n = SSL_write(m_ssl, ptr + done, chunk);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            const int error = SSL_get_error(m_ssl, n);
            // OpenSSL may have to receive before it can send, so the wait is for readability then.
            if (error == SSL_ERROR_WANT_READ) {
                waitFor = POLLIN;
            } else if (error != SSL_ERROR_WANT_WRITE) {
                return -1;
            }
        } else {
            // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising
            // SIGPIPE.
            const ssize_t n = ::send(m_sock, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return -1;
            }
        }
        // A peer that reads a little now and then would keep the thread for
        // as long as it likes: the whole reply has a deadline.
        if (!waitPeer(waitFor, std::min(m_replyDeadline, Clock::now() + m_limits.readTimeout), false)) {
            return -1;
        }
    }
    // m_written grows only when a write call completes. serveGuarded checks it to see whether the
    // library already answered.
    m_written += size;
    return static_cast<ssize_t>(size);
}

bool CGuardedStream::is_readable() const
{
    // Waits up to readTimeout without registering on the board, so these waits never give the
    // thread up.
    return hasBuffered() || waitSocket(m_sock, POLLIN, Clock::now() + m_limits.readTimeout);
}

bool CGuardedStream::is_writable() const
{
    return waitSocket(m_sock, POLLOUT, Clock::now() + m_limits.readTimeout);
}

void CGuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    // ip is empty when the peer address cannot be read.
    ip = peerAddress(m_sock, &port);
}

void CGuardedStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    // On failure ip and port are left as they were.
    if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        ip = addressText(addr, length, &port);
    }
}

// --- peers ------------------------------------------------------------------

bool CPeerCounter::enter(const std::string& peer, std::size_t limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] creates an entry at 0. A refusal erases it again, so a limit of 0 leaves nothing
    // behind. With limit 4 and 4 open, the answer is false.
    std::size_t& open = m_open[peer];
    if (open >= limit) {
        if (open == 0) {
            m_open.erase(peer);
        }
        return false;
    }
    ++open;
    return true;
}

std::size_t CPeerCounter::held(const std::string& peer) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_open.find(peer);
    // 0 for a peer with no open connection.
    return found == m_open.end() ? 0 : found->second;
}

void CPeerCounter::leave(const std::string& peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_open.find(peer);
    // Entries go at zero, so the map holds only peers with connections open; leave for an unknown
    // peer does nothing.
    if (found != m_open.end() && --found->second == 0) {
        m_open.erase(found);
    }
}

// --- connections ------------------------------------------------------------

bool serveGuarded(int sock, SSL_CTX* ctx, const GuardLimits& limits, CPeerCounter& peers,
                  CConnectionBoard& board, const std::function<bool()>& stopping,
                  const RequestProcessor& processRequest,
                  const std::function<void(const std::string& peer, int status)>& onCutOff)
{
    // Runs before any early return, so the board's queue stamp and any yield grant are settled for
    // refused connections too.
    board.started();
    const std::string peer = peerAddress(sock);
    // Counted by the peer's key (an IPv6 peer by its /64), logged by its address.
    const std::string key = peerKey(peer);
    // Over the cap, the connection is reported to onCutOff as 503 but closed without any bytes
    // sent.
    if (!peers.enter(key, limits.connectionsPerPeer)) {
        if (onCutOff) {
            onCutOff(peer, 503);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }
    // Non-blocking, so every wait goes through poll with a deadline. If this or the TLS setup
    // fails, nothing is served and the socket is just closed.
    const int flags = ::fcntl(sock, F_GETFL);
    bool ready = flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
    SSL* ssl = nullptr;
    if (ready && ctx) {
        ssl = SSL_new(ctx);
        ready = ssl && SSL_set_fd(ssl, sock) == 1;
    }
    bool served = false;
    bool counted = true; // against the peer's cap
    bool idle = false;   // ended between requests
    // Whether the peer may still be sending when the connection ends.
    bool linger = false;
    if (ready) {
        CGuardedStream stream(sock, ssl, limits, &board, &peers, key);
        // The outer value is kept and restored below, so current() stays right if connections nest
        // on one thread.
        CGuardedStream* const outer = t_current;
        t_current = &stream;
        // After closeAt, the next request is made the last one.
        const Clock::time_point closeAt = Clock::now() + limits.connectionLifetime;
        if (!ssl || stream.acceptTls()) {
            // With keepAliveRequests 3, left runs 3, 2, 1, and the third request is the last.
            for (std::size_t left = limits.keepAliveRequests; left > 0 && !stopping(); --left) {
                if (!stream.waitForRequest(limits.keepAliveTimeout, stopping)) {
                    idle = true;
                    break;
                }
                stream.beginRequest();
                bool closed = false;
                // The last request's answer says that the connection closes.
                // Its slot is free from then on: the peer's next connection
                // may come as soon as the answer is there.
                const bool last = left == 1 || Clock::now() >= closeAt;
                if (last) {
                    // Released before processing, so the count is not released twice below.
                    peers.leave(key);
                    counted = false;
                }
                served = processRequest(stream, last, closed, ssl);
                if (stream.fault() != GuardFault::None) {
                    // Cut off before the library could answer (in the request
                    // line): the status goes out here.
                    int status = 0;
                    const char* answer = cutOffAnswer(stream.fault(), status);
                    // Sent only if the library wrote nothing yet, so no answer is ever mixed into
                    // a partial reply.
                    if (stream.written() == 0 && answer) {
                        stream.write(answer, std::strlen(answer));
                        if (onCutOff) {
                            onCutOff(peer, status);
                        }
                    }
                    // A connection that gave its thread up reads no more.
                    linger = stream.fault() != GuardFault::Preempted;
                    served = false;
                    break;
                }
                // closed is set by processRequest, and closing() by the stream.
                if (!served || closed || last || stream.closing()) {
                    // Pipelined requests after the last are left unread.
                    linger =
                        served && (stream.closing() || (last && (stream.hasBuffered() || readableNow(sock))));
                    break;
                }
            }
        }
        t_current = outer;
        // A connection that was never made last still holds its slot here.
        if (counted) {
            peers.leave(key);
            counted = false;
        }
        // Closed while idle, a bare close: a client that finds a TLS
        // close_notify waiting takes the connection for alive, sends its
        // next request into it and loses it.
        if (ssl && served && !idle) {
            // Sends this side's close_notify without waiting for the peer's.
            SSL_shutdown(ssl);
        }
        if (linger) {
            lingerClose(sock, limits);
        }
    }
    // Covers the path where the socket or TLS setup failed before serving.
    if (counted) {
        peers.leave(key);
    }
    // SSL_free does nothing for a null pointer, so the path without TLS needs no check.
    SSL_free(ssl);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // Whether the last request handled on this connection was served.
    return served;
}

} // namespace asrv
