#pragma once

// One line per request: time, peer, method, path, query with the values of
// secrets replaced, HTTP status, envelope code and duration. Header values
// and bodies are never written.

#include <cstdint>
#include <string>

namespace asrv {

class CRequestLog
{
public:
    // path empty: standard error. The file is made or narrowed to mode 0600;
    // throws std::runtime_error when it cannot be opened or narrowed.
    explicit CRequestLog(const std::string& path);
    ~CRequestLog();

    CRequestLog(const CRequestLog&) = delete;
    CRequestLog& operator=(const CRequestLog&) = delete;

    // The raw query with the value of every secret parameter (token, code,
    // phone, accessToken, ekey, device_code, mac_code, and the password of
    // the stand-in pages) replaced by "***"; names, order and empty values stay.
    static std::string redactQuery(const std::string& rawQuery);
    // Whether the value of a parameter or header of this name is a secret.
    static bool isSecret(const std::string& name);

    void write(const std::string& peer, const std::string& method, const std::string& target, int status,
               const std::string& envelopeCode, std::int64_t micros);
    // A line of its own (start-up, shut-down, failures).
    void note(const std::string& text);

private:
    void put(const std::string& line);

    // Each line goes out with one write() on an O_APPEND descriptor, which
    // keeps lines whole without a lock that request threads would queue on.
    int m_fd = 2;
    bool m_owned = false;
};

} // namespace asrv
