#pragma once

// One line per request: time, peer, method, path, query with the values of
// secrets replaced, HTTP status, envelope code and duration. Header values
// and bodies are never written.

#include <cstdint>
#include <string>
#include <vector>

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

    // A value redactQuery() replaced: the place of its pair among the
    // '&'-separated pieces, the name and the value as sent (still encoded).
    struct Redaction
    {
        std::size_t index;
        std::string name;
        std::string value;
    };

    // The raw query with the value of every secret parameter (token, code,
    // phone, accessToken, ekey, device_code, mac_code, and the password of
    // the stand-in pages) replaced by "***"; names, order and empty values
    // stay. The replaced values go to *redactions when given.
    static std::string redactQuery(const std::string& rawQuery, std::vector<Redaction>* redactions = nullptr);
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
