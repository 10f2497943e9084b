#include "LibraryLauncher.h"

#include "DynamicLibrary.h"

#include <system_error>

namespace {

// The platform's file name of the repair tool's library ("Osmerin").
constexpr const char* kLibraryFile = "libOsmerin.so";

using SetPluginPathFn = void (*)(const std::wstring&);
using RunMainFn = int (*)(int, char**);

} // namespace

std::wstring LibraryLauncher::widen(const std::string& utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = byte(i);
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
            min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
            min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
            min = 0x10000;
        } else {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        bool valid = true;
        for (std::size_t k = 1; valid && k <= static_cast<std::size_t>(extra); ++k) {
            if (i + k >= utf8.size() || (byte(i + k) & 0xC0) != 0x80) {
                valid = false;
            } else {
                cp = (cp << 6) | (byte(i + k) & 0x3F);
            }
        }
        if (!valid || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(L'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

LibraryLauncher::LibraryLauncher() noexcept
{
    try {
        std::error_code ec;
        m_programPath = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec || m_programPath.empty()) {
            return;
        }
        m_binDir = m_programPath.parent_path() / "bin";
        // A bin folder that cannot be entered leaves the working folder as it
        // was; the load below then decides.
        if (std::filesystem::is_directory(m_binDir, ec)) {
            std::filesystem::current_path(m_binDir, ec);
        }
        const std::filesystem::path library = m_binDir / kLibraryFile;
        // Bound on first call: the tool and the libraries under it (Qt, the
        // HTTP stack) hold many thousands of function references, and
        // binding them all before the window shows costs the start-up
        // several milliseconds for functions that a run mostly never calls.
        // Our libraries link with --no-undefined, so no reference stays open.
        m_library = plat::loadLibrary(library);
    } catch (...) {
        // Out of memory while building a path: the launcher stays unloaded.
        m_library = nullptr;
    }
}

LibraryLauncher::~LibraryLauncher()
{
    if (m_library) {
        plat::unloadLibrary(m_library);
    }
}

int LibraryLauncher::run(int argc, char** argv) noexcept
{
    if (!m_library) {
        return -1;
    }
    try {
        auto setPluginPath =
            reinterpret_cast<SetPluginPathFn>(plat::resolveFunction(m_library, "setPluginPath"));
        if (!setPluginPath) {
            return -1;
        }
        // File names are bytes; the library takes them as UTF-8, whatever the
        // C locale says (path::wstring() would follow the locale and fail on
        // a non-ASCII folder under "C").
        const std::wstring binDir = widen(m_binDir.string());
        setPluginPath(binDir);
        auto runMain = reinterpret_cast<RunMainFn>(plat::resolveFunction(m_library, "runMain"));
        if (!runMain) {
            return -1;
        }
        return runMain(argc, argv);
    } catch (...) {
        return -1;
    }
}
