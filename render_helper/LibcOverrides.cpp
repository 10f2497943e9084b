// The sandboxed renderer cannot open the time-zone files. The engine answers
// localtime() for it through its sandbox host, but only when the program
// itself puts these definitions in front of the C library's: the engine's
// libc interceptor forwards to the C library for every process that is not
// sandboxed.

#include <ctime>

namespace sandbox {
struct tm* localtime_override(const time_t* timep);
struct tm* localtime64_override(const time_t* timep);
struct tm* localtime_r_override(const time_t* timep, struct tm* result);
struct tm* localtime64_r_override(const time_t* timep, struct tm* result);
} // namespace sandbox

#define PELLORA_EXPORT __attribute__((visibility("default")))

PELLORA_EXPORT struct tm* pelloraLocaltime(const time_t* timep) __asm__("localtime");
struct tm* pelloraLocaltime(const time_t* timep)
{
    return sandbox::localtime_override(timep);
}

PELLORA_EXPORT struct tm* pelloraLocaltime64(const time_t* timep) __asm__("localtime64");
struct tm* pelloraLocaltime64(const time_t* timep)
{
    return sandbox::localtime64_override(timep);
}

PELLORA_EXPORT struct tm* pelloraLocaltimeR(const time_t* timep, struct tm* result) __asm__("localtime_r");
struct tm* pelloraLocaltimeR(const time_t* timep, struct tm* result)
{
    return sandbox::localtime_r_override(timep, result);
}

PELLORA_EXPORT struct tm* pelloraLocaltime64R(const time_t* timep,
                                              struct tm* result) __asm__("localtime64_r");
struct tm* pelloraLocaltime64R(const time_t* timep, struct tm* result)
{
    return sandbox::localtime64_r_override(timep, result);
}
