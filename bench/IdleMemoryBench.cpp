// Idle memory benchmark: the repair tool started through the launcher against
// a bare Qt Widgets program that shows an empty window of the same size. Each
// program runs under the same X server (run this under xvfb-run) until its
// top-level window of at least 1000 x 660 is mapped, then stays idle for 3 s;
// then its RSS and PSS are read from /proc/<pid>/smaps_rollup and its largest
// mappings (summed per file, heap and anonymous memory) from /proc/<pid>/smaps.
//
// Usage: idle_memory_bench [runs] (default 5). Each start gets fresh data and
// runtime folders, so the single-instance guard never meets an earlier run;
// the two programs take turns. PSS shares the pages of the libraries both use
// among the processes that map them, so the two never run at the same time;
// other programs on the machine that map the same libraries lower both PSS
// figures between runs, RSS stays put.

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
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMinWidth = 1000;
constexpr int kMinHeight = 660;
constexpr auto kTimeout = std::chrono::seconds(60);
constexpr auto kIdle = std::chrono::seconds(3);
constexpr int kTopMappings = 20;

// Kilobytes of one mapping (or of a group of them).
struct Usage
{
    long rss = 0;
    long pss = 0;
};

// The "Rss:" and "Pss:" lines of smaps_rollup.
Usage rollup(pid_t pid)
{
    Usage usage;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (!(fields >> key >> value)) {
            continue;
        }
        if (key == "Rss:") {
            usage.rss = value;
        } else if (key == "Pss:") {
            usage.pss = value;
        }
    }
    return usage;
}

// Rss and Pss of every mapping in smaps, summed per name: the file's path,
// "[heap]", "[stack]", or "[anon]" for mappings without a name (thread
// stacks, malloc arenas, the X shared-memory images, ...).
std::map<std::string, Usage> mappings(pid_t pid)
{
    std::map<std::string, Usage> out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        // A mapping's header starts with its address range, in lower-case hex.
        const std::size_t dash = line.find('-');
        const bool header =
            dash != std::string::npos && dash > 0 && line.find_first_not_of("0123456789abcdef") == dash;
        if (header) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode;
            fields >> range >> perms >> offset >> device >> inode;
            std::string name;
            std::getline(fields, name);
            name.erase(0, name.find_first_not_of(' '));
            current = name.empty() ? "[anon]" : name;
            continue;
        }
        std::istringstream fields(line);
        std::string key;
        long value = 0;
        if (!(fields >> key >> value)) {
            continue;
        }
        if (key == "Rss:") {
            out[current].rss += value;
        } else if (key == "Pss:") {
            out[current].pss += value;
        }
    }
    return out;
}

struct Sample
{
    Usage total;
    std::map<std::string, Usage> byName;
    int children = 0;
    Size shown;
};

int childCount(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int count = 0;
    std::string child;
    while (in >> child) {
        ++count;
    }
    return count;
}

// Starts `argv`, waits for its window and the idle time, measures; false when
// no window came within the time-out or the program ended early.
bool measure(Display& display, const std::vector<std::string>& argv, const std::string& scratch,
             Sample& sample)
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
        return false;
    }
    bool shown = false;
    while (Clock::now() - start < kTimeout && !shown) {
        xcb_generic_event_t* event = xcb_poll_for_event(display.connection);
        if (!event) {
            usleep(200);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            const Size size = windowSize(display.connection, map->window);
            if (size.width >= kMinWidth && size.height >= kMinHeight) {
                sample.shown = size;
                shown = true;
            }
        }
        std::free(event);
    }
    bool alive = false;
    if (shown) {
        std::this_thread::sleep_for(kIdle);
        alive = waitpid(pid, nullptr, WNOHANG) == 0;
        if (alive) {
            sample.total = rollup(pid);
            sample.byName = mappings(pid);
            sample.children = childCount(pid);
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) {
        std::free(event);
    }
    return alive && sample.total.rss > 0;
}

double mib(double kib)
{
    return kib / 1024.0;
}

// The largest mappings of the tool beside what the same name takes in the
// bare window, by PSS.
void printMappings(const Sample& tool, const Sample& bare)
{
    std::vector<std::pair<std::string, Usage>> sorted(tool.byName.begin(), tool.byName.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.pss > b.second.pss; });
    std::printf("largest mappings of the repair tool by PSS in the last run (MiB; bare window beside):\n");
    std::printf("  %8s %8s   %8s %8s   %s\n", "PSS", "RSS", "bare PSS", "bare RSS", "mapping");
    for (int i = 0; i < kTopMappings && i < int(sorted.size()); ++i) {
        const auto found = bare.byName.find(sorted[i].first);
        const Usage other = found == bare.byName.end() ? Usage() : found->second;
        std::printf("  %8.1f %8.1f   %8.1f %8.1f   %s\n", mib(sorted[i].second.pss),
                    mib(sorted[i].second.rss), mib(other.pss), mib(other.rss), sorted[i].first.c_str());
    }
    // What the tool's files and anonymous memory add up to apart.
    Usage files, anonymous;
    for (const auto& [name, usage] : tool.byName) {
        Usage& bucket = name.front() == '/' ? files : anonymous;
        bucket.rss += usage.rss;
        bucket.pss += usage.pss;
    }
    std::printf("repair tool, last run: files PSS %.1f MiB, heap/anonymous/stack PSS %.1f MiB, %d child "
                "process(es)\n",
                mib(files.pss), mib(anonymous.pss), tool.children);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Display display;
    if (!openDisplay(display)) {
        std::fprintf(stderr, "No X display: run under xvfb-run -a\n");
        return 1;
    }
    const std::string scratch =
        std::filesystem::temp_directory_path().string() + "/torvane_idle_memory_bench";
    std::vector<std::vector<std::string>> programs = {{QUELPIN_PROGRAM}, {BARE_WINDOW_PROGRAM}};
    const char* const names[] = {"Quelpin (repair tool)", "bare Qt window"};
    // The first start of the tool, not counted, fills the file caches and
    // tells the size of the main window, which the bare window then takes.
    Sample first;
    if (!measure(display, programs[0], scratch, first)) {
        std::fprintf(stderr, "%s: no window within the time-out, or it ended\n", names[0]);
        return 1;
    }
    programs[1].push_back(std::to_string(first.shown.width));
    programs[1].push_back(std::to_string(first.shown.height));

    std::vector<double> rss[2], pss[2];
    Sample last[2];
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < 2; ++p) {
            Sample sample;
            if (!measure(display, programs[p], scratch, sample)) {
                std::fprintf(stderr, "%s: no window within the time-out, or it ended\n", names[p]);
                return 1;
            }
            rss[p].push_back(double(sample.total.rss));
            pss[p].push_back(double(sample.total.pss));
            last[p] = sample;
        }
    }
    double medianRss[2] = {}, medianPss[2] = {};
    for (int p = 0; p < 2; ++p) {
        medianRss[p] = bench::median(rss[p]);
        medianPss[p] = bench::median(pss[p]);
        std::printf("%-22s RSS %7.1f MiB  PSS %7.1f MiB  (medians of %d runs, %d x %d, idle %lld s)\n",
                    names[p], mib(medianRss[p]), mib(medianPss[p]), runs, first.shown.width,
                    first.shown.height, static_cast<long long>(kIdle.count()));
    }
    printMappings(last[0], last[1]);
    const double rssRatio = medianRss[0] / medianRss[1];
    const double pssRatio = medianPss[0] / medianPss[1];
    std::printf("ratio RSS %.2f, PSS %.2f\n", rssRatio, pssRatio);
    std::printf(
        "summary: repair tool idle memory vs bare window | RSS %.2f (%.1f/%.1f MiB), PSS %.2f (%.1f/%.1f "
        "MiB) | report | measured\n",
        rssRatio, mib(medianRss[0]), mib(medianRss[1]), pssRatio, mib(medianPss[0]), mib(medianPss[1]));
    std::filesystem::remove_all(scratch);
    xcb_disconnect(display.connection);
    return 0;
}
