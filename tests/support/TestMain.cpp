// Shared main of every test executable.
//
// Before anything else runs, the process gets a private root folder with its
// own HOME, XDG folders, TMPDIR and emulated machine root, so that tests run
// in parallel and leave nothing behind. Then a QApplication is created
// (offscreen unless the test environment chose a platform) and GoogleTest runs.

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_root;

void makeDir(const std::string& path)
{
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
}

void setUpPrivateEnvironment()
{
    // A child process started by a test (a death test, a helper program)
    // inherits the parent's environment and must not make a new one.
    if (const char* inherited = std::getenv("TORVANE_TEST_ROOT"); inherited && *inherited) {
        return;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/torvane-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_root = pattern;
    const std::string home = g_root + "/home";
    const struct {
        const char* name;
        std::string value;
    } vars[] = {
        {"HOME", home},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_RUNTIME_DIR", g_root + "/run"},
        {"TMPDIR", g_root + "/tmp"},
        {"TORVANE_MACHINE_ROOT", g_root + "/machine"},
    };
    for (const auto& var : vars) {
        makeDir(var.value);
        ::setenv(var.name, var.value.c_str(), 1);
    }
    ::setenv("TORVANE_TEST_ROOT", g_root.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

void removePrivateEnvironment()
{
    if (!g_root.empty() && !std::getenv("TORVANE_KEEP_TEST_ROOT")) {
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
    }
}

} // namespace

int main(int argc, char** argv)
{
    setUpPrivateEnvironment();
    testing::InitGoogleMock(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    removePrivateEnvironment();
    return result;
}
