#include "RawHttpRecorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string RawRequest::header(const std::string& name) const
{
    // Matches the name case-insensitively against each line after the request line and skips the
    // spaces after the colon, so "Content-Length: 6" asked for as "content-length" gives "6"; an
    // absent header gives an empty string.
    const std::string wanted = lower(name) + ":";
    size_t at = head.find("\r\n");
    // The at + 2 check ends the scan when the last CRLF closes the head.
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t end = head.find("\r\n", at + 2);
        const std::string line =
            head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        if (lower(line.substr(0, wanted.size())) == wanted) {
            const size_t first = line.find_first_not_of(' ', wanted.size());
            return first == std::string::npos ? std::string() : line.substr(first);
        }
        at = end;
    }
    return std::string();
}

RawHttpRecorder::RawHttpRecorder() = default;

RawHttpRecorder::~RawHttpRecorder()
{
    stop();
}

bool RawHttpRecorder::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads the chosen port back into m_port.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void RawHttpRecorder::stop()
{
    m_stopping = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

std::string RawHttpRecorder::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<RawRequest> RawHttpRecorder::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void RawHttpRecorder::serve()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The 20 ms wait lets the loop see m_stopping soon after stop sets it.
        if (::poll(&waiting, 1, 20) <= 0) {
            continue;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            handle(connection);
            ::close(connection);
        }
    }
}

void RawHttpRecorder::handle(int connection)
{
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    RawRequest request;
    size_t wanted = 0;
    bool continued = false;
    for (;;) {
        // Done once the head and Content-Length body bytes are in; before the head is found,
        // headEnd is npos and reading goes on.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) {
            break;
        }
        pollfd readable{connection, POLLIN, 0};
        // Five seconds without data drops the connection, and nothing is recorded for it.
        if (::poll(&readable, 1, 5000) <= 0) {
            return;
        }
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return;
        }
        data.append(buffer, static_cast<size_t>(n));
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                request.head = data.substr(0, headEnd);
                request.method = request.head.substr(0, request.head.find(' '));
                // A head without Content-Length makes strtoul read an empty string, giving 0, so
                // no body is awaited.
                wanted = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
            }
        }
        // The flag sends 100 Continue only once, after the head is in; a client that sent Expect
        // waits for it before sending the body.
        if (headEnd != std::string::npos && !continued && lower(request.header("Expect")) == "100-continue") {
            continued = true;
            sendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
        }
    }
    // Bytes beyond the announced length are not kept in the body.
    request.body = data.substr(headEnd + 4, wanted);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nConnection: "
                        "close\r\n\r\nstored");
}
