#include "CrashHandler.h"

#include "ProgramInfo.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <climits>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::size_t kPathCapacity = 4096;
// One file name in /dev/shm: NAME_MAX bytes and the terminator.
constexpr std::size_t kNameCapacity = NAME_MAX + 1;
constexpr const char kShmFolder[] = "/dev/shm/";
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

// All of it static, so the handler never allocates; filled once by
// initDumpInfo before the handlers are installed.
struct DumpInfo
{
    char toolPath[2][kPathCapacity];
    pid_t processId[2];
    char mappingName[2][kNameCapacity];
    char mappingPath[2][sizeof(kShmFolder) + kNameCapacity];
    char appName[kNameCapacity];
    char* argv[4];
};

DumpInfo g_info;
unsigned char g_block[crash::kDumpDataSize];
std::atomic<int> g_waitMs{crash::kDefaultDumpWaitMs};
// Thread id of the thread that hands the crash over; 0 while nobody does.
std::atomic<pid_t> g_owner{0};
alignas(16) char g_altStack[128 * 1024];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the handler needs lock-free atomics");

bool copyBounded(char* target, std::size_t capacity, const QByteArray& source)
{
    if (std::size_t(source.size()) >= capacity || source.contains('\0')) {
        return false;
    }
    std::memset(target, 0, capacity);
    std::memcpy(target, source.constData(), std::size_t(source.size()));
    return true;
}

void put32(std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        g_block[offset + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void put64(std::size_t offset, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        g_block[offset + std::size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
}

bool infoIntact()
{
    return std::memcmp(g_info.toolPath[0], g_info.toolPath[1], kPathCapacity) == 0 &&
           std::memcmp(g_info.mappingName[0], g_info.mappingName[1], kNameCapacity) == 0 &&
           std::memcmp(g_info.mappingPath[0], g_info.mappingPath[1], sizeof(g_info.mappingPath[0])) == 0 &&
           g_info.processId[0] == g_info.processId[1] && g_info.toolPath[0][0] != '\0' &&
           // A child forked from us shares the handlers but is not the process
           // whose identity was stored.
           g_info.processId[1] == ::getpid();
}

long long monotonicMs()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes the block into a fresh object that only we can read. An object left
// by an earlier crash is replaced; a file of another user under the name
// cannot be removed and is not written to.
bool writeDumpData(int signal, const siginfo_t* info, const void* context)
{
    std::memset(g_block, 0, sizeof(g_block));
    put32(crash::kOffsetProcessId, std::uint32_t(g_info.processId[1]));
    put32(crash::kOffsetThreadId, std::uint32_t(::syscall(SYS_gettid)));
    put32(crash::kOffsetSignal, std::uint32_t(signal));
    put32(crash::kOffsetCode, std::uint32_t(info ? info->si_code : 0));
    // si_addr is meaningful only for signals the kernel raised (si_code > 0).
    put64(crash::kOffsetFaultAddress,
          info && info->si_code > 0 ? std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0);
    put64(crash::kOffsetContextAddress, std::uint64_t(reinterpret_cast<std::uintptr_t>(context)));

    const char* path = g_info.mappingPath[0];
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path, flags, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST) {
        ::unlink(path);
        fd = ::open(path, flags, S_IRUSR | S_IWUSR);
    }
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < sizeof(g_block)) {
        const ssize_t n = ::write(fd, g_block + written, sizeof(g_block) - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += std::size_t(n);
    }
    ::close(fd);
    return true;
}

void dieBy(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // The signal stays blocked until the handler returns; then the default
    // action ends the process with the original crash status. A fault that
    // the kernel raised would simply strike again on return.
    ::raise(signal);
}

void crashHandler(int signal, siginfo_t* info, void* context)
{
    const pid_t self = pid_t(::syscall(SYS_gettid));
    pid_t expected = 0;
    if (!g_owner.compare_exchange_strong(expected, self)) {
        // Another thread is handing the crash over; the process ends with it.
        for (;;) {
            ::pause();
        }
    }
    if (infoIntact()) {
        const bool mapped = writeDumpData(signal, info, context);
        runDumpTool();
        if (mapped) {
            ::unlink(g_info.mappingPath[0]);
        }
    }
    dieBy(signal);
}

void markDescriptorsCloseOnExec()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    for (int fd = 3; fd < 4096; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

} // namespace

QString dumpToolPath()
{
    return plat::moduleDir() + QLatin1Char('/') + plat::executableName(QStringLiteral("Vandrel"));
}

int initDumpInfo(const wchar_t* toolPath, const wchar_t* appName)
{
    if (!toolPath || !appName) {
        return -1;
    }
    const QByteArray path = QString::fromWCharArray(toolPath).toUtf8();
    const QByteArray name = QString::fromWCharArray(appName).toUtf8();
    const QByteArray mapping = "Mapping_" + name + "DumpData";
    if (name.contains('/') || path.isEmpty()) {
        return -1;
    }
    DumpInfo info;
    if (!copyBounded(info.toolPath[0], kPathCapacity, path) ||
        !copyBounded(info.mappingName[0], kNameCapacity, mapping) ||
        !copyBounded(info.mappingPath[0], sizeof(info.mappingPath[0]), kShmFolder + mapping) ||
        !copyBounded(info.appName, kNameCapacity, name)) {
        return -1;
    }
    std::memcpy(info.toolPath[1], info.toolPath[0], kPathCapacity);
    std::memcpy(info.mappingName[1], info.mappingName[0], kNameCapacity);
    std::memcpy(info.mappingPath[1], info.mappingPath[0], sizeof(info.mappingPath[0]));
    info.processId[0] = ::getpid();
    info.processId[1] = ::getpid();
    g_info = info;
    g_info.argv[0] = g_info.toolPath[0];
    g_info.argv[1] = g_info.appName;
    g_info.argv[2] = g_info.mappingName[0];
    g_info.argv[3] = nullptr;
    return 0;
}

void installCrashSignalHandlers()
{
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = crashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second crash signal on the handing-over thread stays blocked; a fault
    // there makes the kernel end the process at once.
    sigemptyset(&action.sa_mask);
    for (const int signal : kCrashSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kCrashSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

void installCrashHandler(const wchar_t* appName)
{
    const std::wstring path = dumpToolPath().toStdWString();
    if (initDumpInfo(path.c_str(), appName) == 0) {
        installCrashSignalHandlers();
    }
}

int runDumpTool()
{
    // The child reports a failed exec through this pipe; a successful exec
    // closes it silently.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return -2;
    }
    const pid_t child = ::_Fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return -2;
    }
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        markDescriptorsCloseOnExec();
        ::execve(g_info.argv[0], g_info.argv, environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t sent = ::write(report[1], &error, sizeof(error));
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -2;
    }
    const long long deadline = monotonicMs() + g_waitMs.load();
    for (;;) {
        const pid_t done = ::waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            break;
        }
        if (monotonicMs() >= deadline) {
            break;
        }
        const timespec pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return 0;
}

void setDumpWaitMs(int milliseconds)
{
    g_waitMs.store(milliseconds < 0 ? 0 : milliseconds);
}

int dumpWaitMs()
{
    return g_waitMs.load();
}

QString dumpMappingName()
{
    return QString::fromUtf8(g_info.mappingName[0]);
}
