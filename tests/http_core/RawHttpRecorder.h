#pragma once

// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 that keeps the raw
// bytes of every request, multipart bodies included (the shared test server
// hands multipart bodies to its handlers only as parsed parts). Every request
// is answered 200 with the body "stored" and the connection is closed.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RawRequest
{
    std::string method;
    std::string head; // request line and header lines, as received
    std::string body;

    // Value of the first header of that name (compared without regard to case).
    std::string header(const std::string& name) const;
};

class RawHttpRecorder
{
public:
    RawHttpRecorder();
    ~RawHttpRecorder();

    bool start();
    void stop();
    std::string url(const std::string& path) const;
    std::vector<RawRequest> requests() const;

private:
    void serve();
    void handle(int connection);

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<RawRequest> m_requests;
};
