#include "DateUtil.h"

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::tm localOf(time_t time)
{
    std::tm local{};
    ::localtime_r(&time, &local);
    return local;
}

template <typename C> std::basic_string<C> formatLocal(time_t time, const C* pattern)
{
    if (!pattern || !*pattern) {
        return std::basic_string<C>();
    }
    const std::tm local = localOf(time);
    std::basic_ostringstream<C> stream;
    stream << std::put_time(&local, pattern);
    return stream.str();
}

} // namespace

long long getCurrentTime()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string formatCurrentTime(const char* pattern)
{
    return formatLocal(time_t(getCurrentTime()), pattern);
}

std::wstring formatCurrentTime(const wchar_t* pattern)
{
    return formatLocal(time_t(getCurrentTime()), pattern);
}

std::string formatTime(time_t time, const char* pattern)
{
    return formatLocal(time, pattern);
}

std::wstring formatTime(time_t time, const wchar_t* pattern)
{
    return formatLocal(time, pattern);
}

time_t getTodayStartTime()
{
    std::tm local = localOf(time_t(getCurrentTime()));
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

int timeToDate(time_t time)
{
    const std::tm local = localOf(time);
    char buffer[100] = {};
    std::strftime(buffer, sizeof buffer, "%Y%m%d", &local);
    return std::atoi(buffer);
}

time_t dateToTime(int date)
{
    const std::string digits = std::to_string(static_cast<unsigned int>(date));
    // substr throws out_of_range for a field that starts past the end and
    // stoi invalid_argument for an empty one, as the callers expect.
    std::tm local{};
    local.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
    local.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
    local.tm_mday = std::stoi(digits.substr(6, 2));
    // Let mktime decide whether the day is in daylight saving time: a fixed
    // "standard time" would put midnight at 01:00 in summer.
    local.tm_isdst = -1;
    return std::mktime(&local);
}
