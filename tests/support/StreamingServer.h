/*
 * Holds one listening loopback socket on a port the kernel chooses, and one background thread that
 * serves connections one at a time. For each connection it reads once, sends the response head,
 * then sends the body until it is done, the peer stops taking data, or the server is stopping.
 * url() is usable only after start() succeeded, since the port stays 0 before. The destructor
 * wakes the blocked accept and joins the thread.
 */
#pragma once

// A server on 127.0.0.1 that answers every connection with "200 OK" and a
// body of a given length, without Content-Length (the body ends when the
// connection closes): what a hostile server sends to make a client keep
// reading. TestHttpServer always announces the length, which clients can
// refuse before reading.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

class StreamingServer
{
public:
    explicit StreamingServer(long long bodyBytes) : m_bodyBytes(bodyBytes) {}
    ~StreamingServer()
    {
        // The stop flag is set before the listener is shut down, so serve() sees it after accept4
        // fails and returns instead of waiting for another client.
        m_stopping = true;
        if (m_listener >= 0) {
            ::shutdown(m_listener, SHUT_RDWR);
            ::close(m_listener);
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;

    bool start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays 0, so bind picks a free port, and getsockname reads back which one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // A socket opened before a later step failed is still held in m_listener, and the
            // destructor closes it.
            return false;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // Body bytes sent over all connections so far.
    long long sent() const { return m_sent; }

private:
    void serve()
    {
        while (!m_stopping) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            char request[4096];
            // A single recv takes whatever part of the request has arrived; its content is never
            // looked at.
            static_cast<void>(::recv(connection, request, sizeof request, 0));
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "Connection: close\r\n\r\n";
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the test process.
            bool open = ::send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
            std::string chunk(64 * 1024, 'x');
            for (long long left = m_bodyBytes; open && left > 0 && !m_stopping;) {
                // Each send offers at most 64 KiB: 100000 bytes go out as 65536 and then 34464, or
                // in more pieces when send writes less.
                const size_t size = size_t(std::min<long long>(left, (long long)chunk.size()));
                const ssize_t written = ::send(connection, chunk.data(), size, MSG_NOSIGNAL);
                open = written > 0;
                if (open) {
                    left -= written;
                    // The counter is atomic because the test thread reads it while this thread
                    // adds to it.
                    m_sent += written;
                }
            }
            ::close(connection);
        }
    }

    long long m_bodyBytes;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<long long> m_sent{0};
    std::thread m_thread;
};
