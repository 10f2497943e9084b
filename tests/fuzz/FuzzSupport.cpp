/*
 * Sets up what the fuzz targets share. The first call to scratchDir makes a private folder for the
 * process and points HOME, the XDG folders, TMPDIR and TORVANE_MACHINE_ROOT into it, so it must
 * run before anything reads those variables. writeBytes replaces a file whole and aborts if it
 * cannot. Reader keeps one position in the input that byte, field and rest all move forward, so
 * the order of the calls decides which bytes each one gets. fail and check abort with a message.
 */
#include "FuzzSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

const std::string& scratchDir()
{
    // Never destroyed: the handler that removes the folder at exit runs
    // after the destructors of function-local statics made before it.
    static const std::string* dir = new std::string([] {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to "/tmp". mkdtemp overwrites the trailing XXXXXX of
        // this buffer in place, so pattern then holds the real folder name.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/torvane-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        const std::string home = pattern + "/home";
        const struct
        {
            const char* name;
            std::string value;
        } vars[] = {
            {"HOME", home},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_RUNTIME_DIR", pattern + "/run"},
            {"TMPDIR", pattern + "/tmp"},
            {"TORVANE_MACHINE_ROOT", pattern + "/machine"},
        };
        // Each folder is limited to mode 0700, and setenv's last argument of 1 replaces any value
        // already set. That includes TMPDIR, which was read above.
        for (const auto& var : vars) {
            std::filesystem::create_directories(var.value);
            ::chmod(var.value.c_str(), 0700);
            ::setenv(var.name, var.value.c_str(), 1);
        }
        // The folder goes when the process ends normally; a crash leaves it
        // for the one who looks into the crash.
        std::atexit([] {
            std::error_code ignored;
            // By the time this handler runs at exit, the static is already set, so this call does
            // not make a new folder. The error_code overload keeps a failed removal from throwing
            // during exit.
            std::filesystem::remove_all(scratchDir(), ignored);
        });
        return pattern;
    }());
    return *dir;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // The check comes after close so that a failure while flushing also counts.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

// The separator is used up but left out of the result. For example, "ab\x01c" gives "ab" and
// leaves the position on 'c'. Two separators in a row give an empty field, and at the end of the
// input the result is "".
std::string Reader::field(char separator)
{
    std::string out;
    while (!atEnd()) {
        const char c = char(m_data[m_pos++]);
        if (c == separator) {
            break;
        }
        out.push_back(c);
    }
    return out;
}

std::string Reader::rest()
{
    // The position never passes m_size, because only field and byte move it and both stop at the
    // end. After this, atEnd is true and later fields are empty.
    std::string out(reinterpret_cast<const char*>(m_data) + m_pos, m_size - m_pos);
    m_pos = m_size;
    return out;
}

void fail(const char* what)
{
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

} // namespace fuzz
