#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// Callers log through these: a wide format (L"...", where %s takes a
// const wchar_t* and %d an int) and its arguments.
#define QLOG_ERROR(...) ::qorv::logger::log(::qorv::error, __FILE__, __LINE__, __VA_ARGS__)
#define QLOG_WARNING(...) ::qorv::logger::log(::qorv::warning, __FILE__, __LINE__, __VA_ARGS__)
#define QLOG_INFO(...) ::qorv::logger::log(::qorv::info, __FILE__, __LINE__, __VA_ARGS__)
// Debug lines are off in most runs: their arguments are not even built then.
#define QLOG_DEBUG(...)                                                                                      \
    (::qorv::logger::enabled(::qorv::debug)                                                                  \
         ? ::qorv::logger::log(::qorv::debug, __FILE__, __LINE__, __VA_ARGS__)                               \
         : void())
#define QLOG_EXCEPTION(...) ::qorv::logger::log(::qorv::exception, __FILE__, __LINE__, __VA_ARGS__)

namespace qorv {

enum LogLevel { none = 0, error = 1, warning = 2, info = 3, debug = 4, exception = 5 };

struct LogInfo
{
    int level = 0;
    int line = 0;
    std::int64_t time = 0;
    std::string file;
    std::wstring message;
};

// Asynchronous file logger: producers format on their own thread and queue a
// record; one writer thread per logger appends each record as one line to a
// UTF-16LE file named by the local time of its first line, and flushes.
class logger
{
public:
    logger();
    explicit logger(const std::wstring& dir);
    virtual ~logger();

    logger(const logger&) = delete;
    logger& operator=(const logger&) = delete;

    static const std::unique_ptr<logger>& Instance();

    // Starts the writer; dir is the file-name prefix (a folder path ending
    // with '/'). A call on a running logger changes nothing; after close()
    // it starts the logger again.
    void init(const std::wstring& dir);
    // Writes every queued record, stops the writer and drops later records.
    void close();
    void push_log(const std::shared_ptr<LogInfo>& info);

    static void setDebugModel(bool debug);
    // Whether a record of that level would be written: lets a caller skip
    // building costly arguments for a record that would be dropped.
    static bool enabled(LogLevel level)
    {
        return (level < debug || m_bDebug.load(std::memory_order_relaxed)) && hasSink();
    }

    template <typename... Args>
    static void log(LogLevel level, const char* file, int line, const std::wstring& format, Args... args)
    {
        static_assert((... && (std::is_arithmetic_v<Args> || std::is_pointer_v<Args> ||
                               std::is_enum_v<Args> || std::is_null_pointer_v<Args>)),
                      "log arguments go through C varargs: pass numbers and C strings (.c_str())");
        if (!enabled(level)) {
            return;
        }
        auto info = std::make_shared<LogInfo>();
        info->level = level;
        info->line = line;
        info->message = _format(format.c_str(), args...);
        info->file = file ? file : "";
        info->time = currentTime();
        deliver(info);
    }

private:
    void run();
    void dolog(const std::shared_ptr<LogInfo>& info);
    void writeHead();
    static std::wstring _format(const wchar_t* format, ...);
    static std::wstring _level(LogLevel level);
    static std::wstring _time(std::int64_t seconds, const wchar_t* format);
    static std::wstring tows(const std::string& text);

    static bool hasSink();
    static void deliver(const std::shared_ptr<LogInfo>& info);
    static std::int64_t currentTime();

    void openFile(std::int64_t now);
    void appendLine(std::string& out, const LogInfo& info);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::shared_ptr<LogInfo>> m_queue;
    // Written records waiting for a producer to free them.
    std::vector<std::shared_ptr<LogInfo>> m_spent;
    FILE* m_file = nullptr;
    std::wstring m_dir;
    std::atomic<bool> m_running{false};

    // Writer side only: the file bytes of the batch being written, and the
    // encoded time text of the last second and name of the last source file.
    std::string m_pending;
    std::int64_t m_lastSecond = INT64_MIN;
    std::string m_lastTimeText;
    std::string m_lastFile;
    std::string m_lastFileText;

    static std::unique_ptr<logger> m_Instance;
    // The sink of every log call: push_log of the logger constructed last,
    // emptied when that logger is destroyed (under m_sinkMutex, so a producer
    // never calls into a destroyed logger).
    static std::function<void(const std::shared_ptr<LogInfo>&)> m_callback;
    static std::atomic<logger*> m_sinkOwner;
    static std::shared_mutex m_sinkMutex;
    static std::atomic<bool> m_bDebug;
};

} // namespace qorv
