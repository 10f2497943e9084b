#include "CRequestLog.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace asrv {

bool CRequestLog::isSecret(const std::string& rawName)
{
    // "device_id" names the device type on most paths, but on api/sms it
    // carries the mac code, which logs a device in: it goes as a secret
    // everywhere rather than by path.
    static const char* const names[] = {"token",     "code",        "phone",    "accessToken",
                                        "ekey",      "password",    "pwd",      "dev_key",
                                        "x-dev-key", "device_code", "mac_code", "device_id"};
    // Header names are compared without case; query names that differ only
    // in case are redacted all the same.
    for (const char* name : names) {
        if (::strcasecmp(rawName.c_str(), name) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

CRequestLog::CRequestLog(const std::string& path, std::int64_t maxBytes, int kept)
    : m_path(path), m_maxBytes(maxBytes), m_kept(kept)
{
    if (!path.empty()) {
        open();
    }
}

CRequestLog::~CRequestLog()
{
    if (m_owned) {
        ::close(m_fd);
    }
}

void CRequestLog::open()
{
    // The log holds peers and paths; keep it to the server's user.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open the log file " + m_path);
    }
    // An older log keeps its mode on open.
    struct stat info
    {
    };
    if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &info) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot restrict the log file " + m_path + " to its owner");
    }
    m_fd = fd;
    m_owned = true;
    m_size = static_cast<std::int64_t>(info.st_size);
}

void CRequestLog::rotate()
{
    std::unique_lock<std::shared_mutex> alone(m_rotation);
    // Another writer may have rotated while this one waited.
    if (m_size < m_maxBytes) {
        return;
    }
    for (int n = m_kept - 1; n >= 1; --n) {
        ::rename((m_path + "." + std::to_string(n)).c_str(), (m_path + "." + std::to_string(n + 1)).c_str());
    }
    ::rename(m_path.c_str(), (m_path + ".1").c_str());
    const int old = m_fd;
    try {
        open();
    } catch (const std::exception&) {
        // Lines go on into the renamed file rather than nowhere, until the
        // next rotation tries again.
        m_size = 0;
        return;
    }
    ::close(old);
}

void CRequestLog::put(const std::string& line)
{
    {
        std::shared_lock<std::shared_mutex> shared(m_rotation);
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return; // a full disk must not stop the server from answering
            }
            done += static_cast<std::size_t>(n);
        }
    }
    if (m_owned && (m_size += static_cast<std::int64_t>(line.size())) >= m_maxBytes) {
        rotate();
    }
}

std::string CRequestLog::redactQuery(const std::string& rawQuery, std::vector<Redaction>* redactions)
{
    std::string out;
    std::size_t start = 0;
    std::size_t index = 0;
    while (start <= rawQuery.size()) {
        std::size_t end = rawQuery.find('&', start);
        if (end == std::string::npos) {
            end = rawQuery.size();
        }
        const std::string pair = rawQuery.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        // The name is compared as sent: an escaped name is not one our
        // clients send, and it is logged redacted all the same.
        const std::string name = pair.substr(0, eq);
        const bool escapedName = name.find('%') != std::string::npos;
        if (eq != std::string::npos && eq + 1 < pair.size() && (isSecret(name) || escapedName)) {
            out += name + "=***";
            if (redactions) {
                redactions->push_back(Redaction{index, name, pair.substr(eq + 1)});
            }
        } else {
            out += pair;
        }
        if (end < rawQuery.size()) {
            out.push_back('&');
        }
        start = end + 1;
        ++index;
    }
    return out;
}

void CRequestLog::write(const std::string& peer, const std::string& method, const std::string& target,
                        int status, const std::string& envelopeCode, std::int64_t micros)
{
    const std::size_t mark = target.find('?');
    std::string shown = target.substr(0, mark);
    if (mark != std::string::npos) {
        shown += "?" + redactQuery(target.substr(mark + 1));
    }
    // Control characters from the request line would forge log lines.
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    const std::string line = timestamp() + " " + peer + " " + method + " " + shown + " " +
                             std::to_string(status) + (envelopeCode.empty() ? "" : " code=" + envelopeCode) +
                             " " + std::to_string(micros / 1000) + "." + std::to_string(micros % 1000 / 100) +
                             "ms\n";
    put(line);
}

void CRequestLog::note(const std::string& text)
{
    const std::string line = timestamp() + " " + text + "\n";
    put(line);
}

} // namespace asrv
