// Start-up benchmark: from the launcher's start to the repair tool's main
// window on the screen, against a bare Qt Widgets program that shows an empty
// window of the same size. Both run under the same X server (run this under
// xvfb-run); "shown" is the moment the X server maps a top-level window of at
// least 1000 x 660, seen through the root window's substructure events. The
// bare window gets the size that the main window had.
//
// The repair tool shows its main window on a plain raster surface, which
// loads no OpenGL driver, while a bare Qt window loads it; the goal is set
// against the bare window as Qt makes it, and a second bare window on a
// raster surface shows what the tool's own start-up still costs.
//
// Usage: startup_bench [runs] (default 20). Each start gets fresh data and
// runtime folders, so the single-instance guard never meets an earlier run;
// the programs take turns.

#include "BenchSupport.h"
#include "XcbWindow.h"

#include <xcb/xcb.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMinWidth = 1000;
constexpr int kMinHeight = 660;
constexpr auto kTimeout = std::chrono::seconds(60);
// The most the repair tool may take, as a multiple of the bare window.
constexpr double kGoal = 1.3;

// Milliseconds from the start of `argv` until it maps its window; -1 when it
// did not within the time-out.
double timeToWindow(Display& display, const std::vector<std::string>& argv, const std::string& scratch,
                    Size& shown)
{
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch + "/data");
    std::filesystem::create_directories(scratch + "/run");
    std::filesystem::permissions(scratch + "/run", std::filesystem::perms::owner_all);
    setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);

    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    double elapsed = -1;
    while (Clock::now() - start < kTimeout && elapsed < 0) {
        xcb_generic_event_t* event = xcb_poll_for_event(display.connection);
        if (!event) {
            usleep(200);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            const Size size = windowSize(display.connection, map->window);
            if (size.width >= kMinWidth && size.height >= kMinHeight) {
                shown = size;
                elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
        std::free(event);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Drain what the ended program left in the queue.
    while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) {
        std::free(event);
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Display display;
    if (!openDisplay(display)) {
        std::fprintf(stderr, "No X display: run under xvfb-run -a\n");
        return 1;
    }
    const std::string scratch = std::filesystem::temp_directory_path().string() + "/torvane_startup_bench";
    std::vector<std::vector<std::string>> programs = {{QUELPIN_PROGRAM}, {BARE_WINDOW_PROGRAM},
                                                      {BARE_WINDOW_PROGRAM}};
    const char* const names[] = {"Quelpin -> main window", "bare Qt window", "bare window, raster"};
    constexpr int kPrograms = 3;
    // One start of each first, not counted: it fills the file caches and
    // tells the size of the main window, which the bare window then takes.
    Size shown;
    if (timeToWindow(display, programs[0], scratch, shown) < 0) {
        std::fprintf(stderr, "%s: no window within the time-out\n", names[0]);
        return 1;
    }
    for (int p = 1; p < kPrograms; ++p) {
        programs[p].push_back(std::to_string(shown.width));
        programs[p].push_back(std::to_string(shown.height));
    }
    programs[2].push_back("raster");
    for (int p = 1; p < kPrograms; ++p) {
        Size bare;
        if (timeToWindow(display, programs[p], scratch, bare) < 0) {
            std::fprintf(stderr, "%s: no window within the time-out\n", names[p]);
            return 1;
        }
    }
    // Alternating, so that the load of a shared machine weighs on both alike.
    std::vector<double> times[kPrograms];
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < kPrograms; ++p) {
            Size size;
            const double ms = timeToWindow(display, programs[p], scratch, size);
            if (ms < 0) {
                std::fprintf(stderr, "%s: no window within the time-out\n", names[p]);
                return 1;
            }
            times[p].push_back(ms);
        }
    }
    double medians[kPrograms] = {};
    for (int p = 0; p < kPrograms; ++p) {
        medians[p] = bench::median(times[p]);
        std::printf("%-24s median %8.1f ms  (min %.1f, max %.1f, %d runs, %d x %d)\n", names[p], medians[p],
                    *std::min_element(times[p].begin(), times[p].end()),
                    *std::max_element(times[p].begin(), times[p].end()), runs, shown.width, shown.height);
    }
    std::printf("ratio %.2f (goal <= %.1f); against the raster bare window %.2f\n", medians[0] / medians[1],
                kGoal, medians[0] / medians[2]);
    std::printf("summary: launcher start to window shown | %.2f (%.0f/%.0f ms) | <= %.1f | %s\n",
                medians[0] / medians[1], medians[0], medians[1], kGoal,
                medians[0] / medians[1] <= kGoal ? "met" : "NOT met");
    std::filesystem::remove_all(scratch);
    xcb_disconnect(display.connection);
    return 0;
}
