#pragma once

#include <ctime>
#include <string>

// Clock and local-date helpers. Local time is the C library's (TZ).

// Seconds since 1970 from the system clock.
long long getCurrentTime();

// The current local time, or a given time in local time, formatted with a
// strftime pattern.
std::string formatCurrentTime(const char* pattern);
std::wstring formatCurrentTime(const wchar_t* pattern);
std::string formatTime(time_t time, const char* pattern);
std::wstring formatTime(time_t time, const wchar_t* pattern);

// 00:00:00 local time of today.
time_t getTodayStartTime();

// yyyymmdd of the time in local time.
int timeToDate(time_t time);

// 00:00:00 local time of the date yyyymmdd (out-of-range fields are
// normalised: month 13 is January of the next year). A number of fewer than
// seven digits throws std::invalid_argument or std::out_of_range.
time_t dateToTime(int date);
