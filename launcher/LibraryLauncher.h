#pragma once

#include <filesystem>
#include <string>

// Finds the "bin" folder beside the running program, makes it the working
// folder, loads the repair tool's library from it by its full path and runs
// the library's two entry points. Every failure ends in -1; nothing throws.
class LibraryLauncher
{
public:
    LibraryLauncher() noexcept;
    ~LibraryLauncher();

    LibraryLauncher(const LibraryLauncher&) = delete;
    LibraryLauncher& operator=(const LibraryLauncher&) = delete;

    // The library's runMain result, or -1 when the library or one of its
    // entry points is missing.
    int run(int argc, char** argv) noexcept;

    // The wide text of a UTF-8 file name, one code point per unit; a byte
    // that does not belong to a valid sequence becomes U+FFFD.
    static std::wstring widen(const std::string& utf8);

private:
    void* m_library = nullptr;
    std::filesystem::path m_programPath;
    std::filesystem::path m_binDir;
};
