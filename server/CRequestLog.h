#pragma once

// One line per request: time, peer, method, path, query with the values of
// secrets replaced, HTTP status, envelope code and duration. Header values
// and bodies are never written. A log file is rotated at a size cap, so that
// requests from anyone cannot fill the disk: path.1 … path.<kept> are the
// older ones, the oldest dropped.

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace asrv {

class CRequestLog
{
public:
    static constexpr std::int64_t kDefaultMaxBytes = 16 * 1024 * 1024;
    static constexpr int kKeptFiles = 3;

    // path empty: standard error. The file is made or narrowed to mode 0600;
    // throws std::runtime_error when it cannot be opened or narrowed. Once
    // it holds maxBytes or more it is rotated.
    explicit CRequestLog(const std::string& path, std::int64_t maxBytes = kDefaultMaxBytes,
                         int kept = kKeptFiles);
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
    // Opens m_path (mode 0600) into m_fd and learns its size.
    void open();
    // Renames path.N to path.N+1 and path to path.1, dropping the oldest,
    // and opens a new path.
    void rotate();

    // Each line goes out with one write() on an O_APPEND descriptor, which
    // keeps lines whole; writers share the lock, which only a rotation takes
    // alone, so request threads do not queue on each other.
    std::string m_path;
    std::int64_t m_maxBytes;
    int m_kept;
    int m_fd = 2;
    bool m_owned = false;
    std::atomic<std::int64_t> m_size{0};
    std::shared_mutex m_rotation;
};

} // namespace asrv
