/*
 * Gives benchmarked programs a private folder tree and computes medians of samples.
 * usePrivateEnvironment makes one fresh folder and points HOME, the XDG folders, TMPDIR and the
 * machine root at subfolders of it, so programs started afterwards inherit those paths.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <unistd.h>

namespace bench {

void usePrivateEnvironment(const char* benchmarkName)
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in this buffer
    // itself.
    std::string root = std::string(base && *base ? base : "/tmp") + "/" + benchmarkName + "-XXXXXX";
    if (!::mkdtemp(root.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    // TMPDIR was read above before this loop overwrites it, so the new TMPDIR is the private /tmp
    // subfolder.
    for (const auto& [name, sub] : {std::pair<const char*, const char*>{"HOME", "/home"},
                                    {"XDG_DATA_HOME", "/home/.local/share"},
                                    {"XDG_CONFIG_HOME", "/home/.config"},
                                    {"XDG_CACHE_HOME", "/home/.cache"},
                                    {"XDG_RUNTIME_DIR", "/run"},
                                    {"TMPDIR", "/tmp"},
                                    {"TORVANE_MACHINE_ROOT", "/machine"}}) {
        const std::filesystem::path path = root + sub;
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        ::setenv(name, path.c_str(), 1);
    }
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Three samples {3,1,2} give 2; four samples {4,1,3,2} sort to 1,2,3,4 and give (2+3)/2 = 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace bench
