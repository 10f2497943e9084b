/*
 * Reads the architecture from uname and applies the 64-bit rule, with an environment override
 * decided first.
 */
#include "SystemInfo.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace plat {

QString machineArch()
{
    utsname names{};
    if (::uname(&names) != 0) {
        // A failed uname gives an empty name, which is64BitArch reads as not 64-bit.
        return QString();
    }
    return QString::fromLatin1(names.machine);
}

bool is64BitArch(const QString& arch)
{
    const QString name = arch.toLower();
    return name == QLatin1String("x86_64") || name == QLatin1String("amd64") ||
           name == QLatin1String("x64") || name == QLatin1String("ia64");
}

bool is64BitSystem()
{
    // An override other than x64 or x86, in any letter case, falls through to the uname answer.
    if (const char* forced = std::getenv("TORVANE_MACHINE_ARCH"); forced && *forced) {
        const QString name = QString::fromLatin1(forced).toLower();
        if (name == QLatin1String("x64")) {
            return true;
        }
        if (name == QLatin1String("x86")) {
            return false;
        }
    }
    return is64BitArch(machineArch());
}

} // namespace plat
