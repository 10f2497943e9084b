#include "logger.h"

#include "StringUtil.h"

#include <chrono>
#include <cstdarg>
#include <ctime>
#include <cwchar>

namespace qorv {

// The sink statics come first: statics die in reverse order, and the
// singleton's destructor still takes the sink lock at process exit.
std::function<void(const std::shared_ptr<LogInfo>&)> logger::m_callback;
std::atomic<logger*> logger::m_sinkOwner{nullptr};
std::shared_mutex logger::m_sinkMutex;
std::atomic<bool> logger::m_bDebug{false};
std::unique_ptr<logger> logger::m_Instance;

namespace {

// Lines are collected for a whole batch of records and written with one
// write and one flush; a batch larger than this is written in pieces.
constexpr size_t kWriteChunk = 256 * 1024;
// Written records handed back to producers at once.
constexpr size_t kSpentBatch = 256;
// How long the writer lets records gather once the first one has arrived.
constexpr std::chrono::microseconds kLinger(500);

void appendUnit(std::string& out, char16_t unit)
{
    out.push_back(char(unit & 0xFF));
    out.push_back(char(unit >> 8));
}

void appendCodePoint(std::string& out, char32_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
    }
    if (c < 0x10000) {
        appendUnit(out, char16_t(c));
    } else if (c <= 0x10FFFF) {
        c -= 0x10000;
        appendUnit(out, char16_t(0xD800 + (c >> 10)));
        appendUnit(out, char16_t(0xDC00 + (c & 0x3FF)));
    } else {
        appendUnit(out, char16_t(0xFFFD));
    }
}

void appendWide(std::string& out, const std::wstring& text)
{
    for (wchar_t c : text) {
        const char32_t code = char32_t(c);
        if (code < 0x80) {
            out.push_back(char(code));
            out.push_back('\0');
        } else {
            appendCodePoint(out, code);
        }
    }
}

void appendAscii(std::string& out, const char* text)
{
    for (; *text; ++text) {
        out.push_back(*text);
        out.push_back('\0');
    }
}

// UTF-8 to code points; a byte that starts no valid sequence stands for
// itself (Latin-1), so a file name in another code page still shows.
std::wstring decodeUtf8(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        int extra = 0;
        char32_t code = b;
        char32_t minimum = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, code = b & 0x1F, minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, code = b & 0x0F, minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, code = b & 0x07, minimum = 0x10000;
        }
        bool valid = end - p > extra;
        for (int i = 1; valid && i <= extra; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (extra > 0 && valid && code >= minimum && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF)) {
            out.push_back(wchar_t(code));
            p += extra + 1;
        } else {
            out.push_back(wchar_t(b));
            ++p;
        }
    }
    return out;
}

} // namespace

logger::logger()
{
    std::unique_lock<std::shared_mutex> lock(m_sinkMutex);
    m_callback = [this](const std::shared_ptr<LogInfo>& info) { push_log(info); };
    m_sinkOwner.store(this, std::memory_order_release);
}

logger::logger(const std::wstring& dir) : logger()
{
    init(dir);
}

logger::~logger()
{
    {
        // Waits for producers that are inside push_log right now; after this
        // no log call can reach this object any more.
        std::unique_lock<std::shared_mutex> lock(m_sinkMutex);
        if (m_sinkOwner.load(std::memory_order_relaxed) == this) {
            m_callback = nullptr;
            m_sinkOwner.store(nullptr, std::memory_order_release);
        }
    }
    close();
    // Every line is flushed already; closing only returns the descriptor,
    // which matters for hosts that make more than one logger.
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

const std::unique_ptr<logger>& logger::Instance()
{
    if (!m_Instance) {
        m_Instance = std::make_unique<logger>();
    }
    return m_Instance;
}

void logger::init(const std::wstring& dir)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running || m_thread.joinable()) {
        return;
    }
    m_dir = dir;
    m_running = true;
    m_thread = std::thread(&logger::run, this);
}

void logger::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_cond.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void logger::push_log(const std::shared_ptr<LogInfo>& info)
{
    if (!m_running.load(std::memory_order_relaxed)) {
        return;
    }
    // Written records come back here to be freed by a producer: memory is
    // best returned by a thread that allocates, and freeing on the writer
    // made it fight every producer for the allocator's lock.
    std::vector<std::shared_ptr<LogInfo>> spent;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again under the lock: close() drains only what was queued
        // before it cleared the flag.
        if (!m_running.load(std::memory_order_relaxed)) {
            return;
        }
        // Only a writer that found the queue empty sleeps on the condition.
        wake = m_queue.empty();
        m_queue.push_back(info);
        if (m_spent.size() >= kSpentBatch) {
            spent.swap(m_spent);
        }
    }
    if (wake) {
        m_cond.notify_one();
    }
}

void logger::setDebugModel(bool debug)
{
    m_bDebug.store(debug, std::memory_order_relaxed);
}

bool logger::hasSink()
{
    return m_sinkOwner.load(std::memory_order_acquire) != nullptr;
}

void logger::deliver(const std::shared_ptr<LogInfo>& info)
{
    std::shared_lock<std::shared_mutex> lock(m_sinkMutex);
    if (m_callback) {
        m_callback(info);
    }
}

std::int64_t logger::currentTime()
{
    return std::int64_t(std::time(nullptr));
}

void logger::run()
{
    std::deque<std::shared_ptr<LogInfo>> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this] { return !m_queue.empty() || !m_running; });
            if (m_queue.empty()) {
                return;
            }
            // A moment for more records to arrive, so that a busy producer
            // costs one wake-up and one write per batch instead of per line.
            // close() ends the pause at once.
            m_cond.wait_for(lock, kLinger, [this] { return !m_running; });
            batch.swap(m_queue);
        }
        for (const auto& info : batch) {
            dolog(info);
        }
        if (!m_pending.empty() && m_file) {
            std::fwrite(m_pending.data(), 1, m_pending.size(), m_file);
            std::fflush(m_file);
        }
        m_pending.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_running) {
                m_spent.insert(m_spent.end(), std::make_move_iterator(batch.begin()),
                               std::make_move_iterator(batch.end()));
            }
        }
        batch.clear();
    }
}

void logger::dolog(const std::shared_ptr<LogInfo>& info)
{
    if (!m_file) {
        openFile(currentTime());
        if (!m_file) {
            return;
        }
    }
    appendLine(m_pending, *info);
    if (m_pending.size() >= kWriteChunk) {
        std::fwrite(m_pending.data(), 1, m_pending.size(), m_file);
        m_pending.clear();
    }
}

void logger::openFile(std::int64_t now)
{
    const std::wstring name = m_dir + _time(now, L"%Y-%m-%d-%H-%M-%S") + L".log";
    std::string path;
    try {
        path = wideToUtf8(name);
    } catch (const std::exception&) {
        return;
    }
    m_file = std::fopen(path.c_str(), "abe");
    if (m_file) {
        writeHead();
    }
}

void logger::writeHead()
{
    if (!m_file) {
        return;
    }
    static const unsigned char bom[2] = {0xFF, 0xFE};
    std::fwrite(bom, 1, sizeof bom, m_file);
    std::fflush(m_file);
}

void logger::appendLine(std::string& out, const LogInfo& info)
{
    if (info.time != m_lastSecond) {
        m_lastSecond = info.time;
        m_lastTimeText.clear();
        appendWide(m_lastTimeText, _time(info.time, L"%Y-%m-%d %H:%M:%S"));
    }
    if (info.file != m_lastFile || m_lastFileText.empty()) {
        m_lastFile = info.file;
        m_lastFileText.clear();
        appendWide(m_lastFileText, tows(info.file));
    }
    out += m_lastTimeText;
    appendAscii(out, " ");
    appendWide(out, _level(LogLevel(info.level)));
    appendAscii(out, ":");
    appendWide(out, info.message);
    appendAscii(out, " (");
    out += m_lastFileText;
    appendAscii(out, ":");
    appendAscii(out, std::to_string(info.line).c_str());
    appendAscii(out, ")\r\n");
}

std::wstring logger::_format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = formatWide(format, args);
    va_end(args);
    return text;
}

std::wstring logger::_level(LogLevel level)
{
    switch (level) {
    case none:
        return L" none:";
    case error:
        return L" error:";
    case warning:
        return L" warning:";
    case info:
        return L" info:";
    case debug:
        return L" debug:";
    case exception:
        return L" exception:";
    }
    return std::wstring();
}

std::wstring logger::_time(std::int64_t seconds, const wchar_t* format)
{
    const std::time_t value = std::time_t(seconds);
    std::tm local{};
    ::localtime_r(&value, &local);
    wchar_t buffer[64] = {};
    std::wcsftime(buffer, 64, format, &local);
    return std::wstring(buffer);
}

std::wstring logger::tows(const std::string& text)
{
    return decodeUtf8(text);
}

} // namespace qorv
