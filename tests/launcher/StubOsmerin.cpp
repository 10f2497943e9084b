// Stands in for the repair tool's library in the launcher's tests. Each
// entry point appends what it saw to the file named by STUB_RECORD, one item
// a line; runMain returns the number in STUB_EXIT. Built three times: whole,
// without runMain and without setPluginPath.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Unused in the build without setPluginPath, the only caller.

[[maybe_unused]] std::string utf8(const std::wstring& text)
{
    std::string out;
    for (const wchar_t wc : text) {
        const auto cp = static_cast<char32_t>(wc);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

void record(const std::string& line)
{
    const char* path = std::getenv("STUB_RECORD");
    if (!path) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

} // namespace

#ifndef STUB_WITHOUT_SET_PLUGIN_PATH
extern "C" __attribute__((visibility("default"))) void setPluginPath(const std::wstring& dir)
{
    record("setPluginPath " + utf8(dir));
}
#endif

#ifndef STUB_WITHOUT_RUN_MAIN
extern "C" __attribute__((visibility("default"))) int runMain(int argc, char** argv)
{
    char cwd[4096] = {};
    record("runMain");
    record("cwd " + std::string(::getcwd(cwd, sizeof(cwd)) ? cwd : "?"));
    record("argc " + std::to_string(argc));
    for (int i = 1; i < argc; ++i) {
        record("arg [" + std::string(argv[i]) + "]");
    }
    const char* code = std::getenv("STUB_EXIT");
    return code ? std::atoi(code) : 0;
}
#endif
