#include "CGuardedServer.h"

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asrv {

namespace {

using Clock = std::chrono::steady_clock;

thread_local CGuardedStream* t_current = nullptr;

// Waits until sock is ready for events, at most until; false when it did not
// become ready in time.
bool waitSocket(int sock, short events, Clock::time_point until)
{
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

std::string peerAddress(int sock, int* port = nullptr)
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        return std::string();
    }
    return addressText(addr, length, port);
}

// The TLS handshake, bounded by the deadline.
bool acceptTls(SSL* ssl, int sock, Clock::time_point deadline)
{
    for (;;) {
        ERR_clear_error();
        const int rc = SSL_accept(ssl);
        if (rc == 1) {
            return true;
        }
        const int error = SSL_get_error(ssl, rc);
        if (error == SSL_ERROR_WANT_READ) {
            if (!waitSocket(sock, POLLIN, deadline)) {
                return false;
            }
        } else if (error == SSL_ERROR_WANT_WRITE) {
            if (!waitSocket(sock, POLLOUT, deadline)) {
                return false;
            }
        } else {
            return false;
        }
    }
}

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
        status = 408;
        return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case GuardFault::None:
        break;
    }
    status = 0;
    return nullptr;
}

} // namespace

// --- stream -----------------------------------------------------------------

CGuardedStream::CGuardedStream(int sock, SSL* ssl, const GuardLimits& limits)
    : m_sock(sock), m_ssl(ssl), m_limits(limits)
{
    beginRequest();
}

CGuardedStream* CGuardedStream::current()
{
    return t_current;
}

void CGuardedStream::beginRequest()
{
    m_inHeader = true;
    m_headerBytes = 0;
    m_headerLines = 0;
    m_lineBytes = 0;
    m_lineFirst = 0;
    m_bodyBytes = 0;
    m_written = 0;
    m_fault = GuardFault::None;
    m_closing = false;
    m_started = Clock::now();
    m_deadline = m_started + m_limits.requestDeadline;
}

bool CGuardedStream::hasBuffered() const
{
    return m_begin < m_end || (m_ssl && SSL_pending(m_ssl) > 0);
}

bool CGuardedStream::waitForRequest(std::chrono::milliseconds timeout, const std::function<bool()>& stopping)
{
    const Clock::time_point until = Clock::now() + timeout;
    while (!hasBuffered()) {
        // Short slices, so that stopping the server does not wait for idle peers.
        const Clock::time_point slice = std::min(until, Clock::now() + std::chrono::milliseconds(100));
        if (waitSocket(m_sock, POLLIN, slice)) {
            return true;
        }
        if (stopping() || Clock::now() >= until) {
            return false;
        }
    }
    return true;
}

bool CGuardedStream::fill()
{
    m_begin = 0;
    m_end = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= m_deadline) {
            m_fault = GuardFault::Deadline;
            return false;
        }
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
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return false;
            }
        }
        if (!waitSocket(m_sock, waitFor, until)) {
            if (Clock::now() >= m_deadline) {
                m_fault = GuardFault::Deadline;
            }
            return false;
        }
    }
}

ssize_t CGuardedStream::takeHeader(char* ptr, std::size_t size)
{
    std::size_t taken = 0;
    while (taken < size && m_begin < m_end && m_inHeader) {
        const char c = m_buffer[m_begin];
        if (++m_headerBytes > m_limits.headerBytes) {
            m_fault = GuardFault::HeaderTooLarge;
            return -1;
        }
        if (c == '\n') {
            // The library ends the block at a line of just "\r\n".
            const bool blank = m_lineBytes == 1 && m_lineFirst == '\r';
            if (blank && m_headerLines > 0) {
                m_inHeader = false;
            } else if (++m_headerLines > m_limits.headerLines) {
                m_fault = GuardFault::HeaderTooLarge;
                return -1;
            }
            m_lineBytes = 0;
        } else {
            if (m_lineBytes == 0) {
                m_lineFirst = c;
            }
            ++m_lineBytes;
        }
        ptr[taken++] = c;
        ++m_begin;
    }
    return static_cast<ssize_t>(taken);
}

ssize_t CGuardedStream::read(char* ptr, std::size_t size)
{
    if (m_fault != GuardFault::None) {
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    if (m_begin == m_end && !fill()) {
        return -1;
    }
    if (m_inHeader) {
        return takeHeader(ptr, size);
    }
    const std::size_t cap = m_limits.bodyBytes + m_limits.bodyFraming;
    if (m_bodyBytes >= cap) {
        m_fault = GuardFault::BodyTooLarge;
        return -1;
    }
    const std::size_t n = std::min({size, m_end - m_begin, cap - m_bodyBytes});
    std::memcpy(ptr, m_buffer + m_begin, n);
    m_begin += n;
    m_bodyBytes += n;
    return static_cast<ssize_t>(n);
}

ssize_t CGuardedStream::write(const char* ptr, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        short waitFor = POLLOUT;
        if (m_ssl) {
            ERR_clear_error();
            const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1 << 20));
            const int n = SSL_write(m_ssl, ptr + done, chunk);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            const int error = SSL_get_error(m_ssl, n);
            if (error == SSL_ERROR_WANT_READ) {
                waitFor = POLLIN;
            } else if (error != SSL_ERROR_WANT_WRITE) {
                return -1;
            }
        } else {
            const ssize_t n = ::send(m_sock, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return -1;
            }
        }
        if (!waitSocket(m_sock, waitFor, Clock::now() + m_limits.readTimeout)) {
            return -1;
        }
    }
    m_written += size;
    return static_cast<ssize_t>(size);
}

bool CGuardedStream::is_readable() const
{
    return hasBuffered() || waitSocket(m_sock, POLLIN, Clock::now() + m_limits.readTimeout);
}

bool CGuardedStream::is_writable() const
{
    return waitSocket(m_sock, POLLOUT, Clock::now() + m_limits.readTimeout);
}

void CGuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = peerAddress(m_sock, &port);
}

void CGuardedStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        ip = addressText(addr, length, &port);
    }
}

// --- peers ------------------------------------------------------------------

bool CPeerCounter::enter(const std::string& peer, std::size_t limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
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

void CPeerCounter::leave(const std::string& peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_open.find(peer);
    if (found != m_open.end() && --found->second == 0) {
        m_open.erase(found);
    }
}

// --- connections ------------------------------------------------------------

bool serveGuarded(int sock, SSL_CTX* ctx, const GuardLimits& limits, CPeerCounter& peers,
                  const std::function<bool()>& stopping, const RequestProcessor& processRequest,
                  const std::function<void(const std::string& peer, int status)>& onCutOff)
{
    const std::string peer = peerAddress(sock);
    if (!peers.enter(peer, limits.connectionsPerPeer)) {
        if (onCutOff) {
            onCutOff(peer, 503);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }
    const int flags = ::fcntl(sock, F_GETFL);
    bool ready = flags >= 0 && ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
    SSL* ssl = nullptr;
    if (ready && ctx) {
        ssl = SSL_new(ctx);
        ready =
            ssl && SSL_set_fd(ssl, sock) == 1 && acceptTls(ssl, sock, Clock::now() + limits.requestDeadline);
    }
    bool served = false;
    if (ready) {
        CGuardedStream stream(sock, ssl, limits);
        CGuardedStream* const outer = t_current;
        t_current = &stream;
        for (std::size_t left = limits.keepAliveRequests; left > 0 && !stopping(); --left) {
            if (!stream.waitForRequest(limits.keepAliveTimeout, stopping)) {
                break;
            }
            stream.beginRequest();
            bool closed = false;
            served = processRequest(stream, left == 1, closed, ssl);
            if (stream.fault() != GuardFault::None) {
                // Cut off before the library could answer (in the request
                // line): the status goes out here.
                int status = 0;
                const char* answer = cutOffAnswer(stream.fault(), status);
                if (stream.written() == 0 && answer) {
                    stream.write(answer, std::strlen(answer));
                    if (onCutOff) {
                        onCutOff(peer, status);
                    }
                }
                served = false;
                break;
            }
            if (!served || closed || stream.closing()) {
                break;
            }
        }
        t_current = outer;
        if (ssl && served) {
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    peers.leave(peer);
    return served;
}

} // namespace asrv
