// A stand-in for the browser program in tests of the browser link.
//
// It records what the repair tool gives it, in the folder named by
// TORVANE_FAKE_BROWSER_DIR, one set of files per process id:
//   <pid>.args    every argument after the program, each followed by a NUL
//   <pid>.bytes   every byte received over the link, as received
//   <pid>.events  one line per event: started, connected, no-server,
//                 disconnected, sigterm, sigterm-ignored
// and then connects to "torvane_browser" the way the browser does (private
// per-user name, at most 1000 ms, no writing, no reconnecting). Like the
// browser it ends with 0 when no server answers and stays open when the link
// closes.
//
// Variants for tests:
//   TORVANE_FAKE_BROWSER_IGNORE_TERM=1  SIGTERM is recorded and ignored
//   TORVANE_FAKE_BROWSER_NO_CONNECT=1   never connects, just stays open
//   TORVANE_FAKE_BROWSER_EXIT=1         ends at once (like a second browser
//                                       that finds one already running)

#include "LocalSocket.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_events = -1;
bool g_ignoreTerm = false;

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void event(const char* text)
{
    writeAll(g_events, text, std::strlen(text));
    writeAll(g_events, "\n", 1);
}

void onTerm(int)
{
    // Only async-signal-safe calls here.
    if (g_ignoreTerm) {
        static const char ignored[] = "sigterm-ignored\n";
        writeAll(g_events, ignored, sizeof(ignored) - 1);
        return;
    }
    static const char term[] = "sigterm\n";
    writeAll(g_events, term, sizeof(term) - 1);
    ::_exit(0);
}

bool flag(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

int openRecord(const std::string& dir, const char* suffix)
{
    const std::string path = dir + "/" + std::to_string(::getpid()) + suffix;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

} // namespace

int main(int argc, char** argv)
{
    const char* dir = std::getenv("TORVANE_FAKE_BROWSER_DIR");
    if (!dir || !*dir) {
        return 2;
    }
    const int args = openRecord(dir, ".args");
    const int bytes = openRecord(dir, ".bytes");
    g_events = openRecord(dir, ".events");
    if (args < 0 || bytes < 0 || g_events < 0) {
        return 3;
    }
    for (int i = 1; i < argc; ++i) {
        writeAll(args, argv[i], std::strlen(argv[i]) + 1);
    }
    ::close(args);

    g_ignoreTerm = flag("TORVANE_FAKE_BROWSER_IGNORE_TERM");
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);
    event("started");

    if (flag("TORVANE_FAKE_BROWSER_EXIT")) {
        return 0;
    }
    if (flag("TORVANE_FAKE_BROWSER_NO_CONNECT")) {
        for (;;) {
            ::pause();
        }
    }

    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    if (!plat::connectLocalServer(socket, QStringLiteral("torvane_browser"), 1000)) {
        event("no-server");
        return 0;
    }
    event("connected");
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        const QByteArray received = socket.readAll();
        writeAll(bytes, received.constData(), static_cast<size_t>(received.size()));
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, [] { event("disconnected"); });
    // Bytes that came with the connection itself.
    if (socket.bytesAvailable() > 0) {
        const QByteArray received = socket.readAll();
        writeAll(bytes, received.constData(), static_cast<size_t>(received.size()));
    }
    return app.exec();
}
