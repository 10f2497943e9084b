/*
 * Turns SIGTERM and SIGINT into a Qt quit through a self-pipe: the handler writes one byte into a
 * non-blocking socket pair, and a QSocketNotifier owned by the application drains the other end
 * and calls quit(). The global pair doubles as the guard against a second setup.
 */
#include "QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

namespace {

// [0] is written by the handler, [1] watched by the event loop.
int g_wakeFds[2] = {-1, -1};

void onTerminationSignal(int)
{
    // errno is saved and restored so the interrupted code never sees the result of the handler's
    // write.
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: when the pipe is full, a quit is pending anyway.
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFds[0], &byte, 1);
    errno = saved;
}

} // namespace

bool quitOnTerminationSignals()
{
    QCoreApplication* app = QCoreApplication::instance();
    // A second call finds the pair already open and returns false.
    if (!app || g_wakeFds[0] >= 0) {
        return false;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_wakeFds) != 0) {
        g_wakeFds[0] = g_wakeFds[1] = -1;
        return false;
    }
    ::fcntl(g_wakeFds[0], F_SETFL, ::fcntl(g_wakeFds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(g_wakeFds[1], F_SETFL, ::fcntl(g_wakeFds[1], F_GETFL) | O_NONBLOCK);

    auto* notifier = new QSocketNotifier(g_wakeFds[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[64];
        // Drained in full so the notifier does not fire again for the bytes of several signals.
        while (::read(g_wakeFds[1], buffer, sizeof(buffer)) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace plat
