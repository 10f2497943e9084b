// A host without Qt of its own, as the maker's other programs are: it loads
// the libVestra.so named by its first argument with dlopen and calls the
// plain functions of VestraUI.h, one command per line of standard input,
// one answer line each on standard output. Fields are separated by tabs.
//
//   load | unload | prelogin | login | logout | islogin | userid
//   product <type> <id> <name> <version> | language <code>
//   checkupdate <0|1> | about | customer <x> <y> | user <x> <y>
//   events <ms> | pump (Qt's events run until the next line, "stop") | quit
//   hasapp, translate <context> <text>, windows: what the test cannot see
//   otherwise, whether an application object exists, what Qt's translators
//   make of a text and where the visible windows are (the only calls into
//   Qt, which Vestra has loaded anyway).

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRect>
#include <QWindow>
#include <QString>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Api
{
    void (*load)();
    void (*unload)();
    void (*setProduct)(int, const wchar_t*, const wchar_t*, const wchar_t*);
    void (*setLanguage)(const wchar_t*);
    bool (*login)();
    bool (*preLogin)();
    void (*logout)();
    bool (*isLogin)();
    int (*getUserId)();
    void (*checkUpdate)(bool);
    void (*showAboutDialog)();
    void (*showCustomerWidget)(int, int);
    void (*showUserWidget)(int, int);
    void (*processEvents)(int);
};

template <typename F>
bool resolve(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) {
        std::fprintf(stderr, "host: %s is not exported\n", name);
    }
    return function != nullptr;
}

// Standard input read without blocking while Qt's events run.
class LineReader
{
public:
    bool hasLine()
    {
        fill(0);
        return m_buffer.find('\n') != std::string::npos;
    }

    // False at the end of the input.
    bool next(std::string& line)
    {
        while (m_buffer.find('\n') == std::string::npos) {
            if (!fill(-1)) {
                return false;
            }
        }
        const size_t end = m_buffer.find('\n');
        line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return true;
    }

private:
    bool fill(int timeoutMs)
    {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        m_buffer.append(chunk, size_t(got));
        return true;
    }

    std::string m_buffer;
};

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return parts;
        }
        start = tab + 1;
    }
}

std::wstring wide(const std::string& text)
{
    std::wstring result(text.size() + 1, L'\0');
    const size_t length = std::mbstowcs(&result[0], text.c_str(), result.size());
    result.resize(length == size_t(-1) ? 0 : length);
    return result;
}

void answer(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// "x y width height" of each visible top-level window, separated by "; ".
std::string visibleWindows()
{
    std::string text;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) {
            const QRect frame = window->geometry();
            text += (text.empty() ? "" : "; ") + std::to_string(frame.x()) + ' ' + std::to_string(frame.y()) +
                    ' ' + std::to_string(frame.width()) + ' ' + std::to_string(frame.height());
        }
    }
    return text.empty() ? "none" : text;
}

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path of libVestra.so>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "host: %s\n", dlerror());
        return 2;
    }
    Api api{};
    if (!resolve(library, "UI_Load", api.load) || !resolve(library, "UI_Unload", api.unload) ||
        !resolve(library, "UI_SetProduct", api.setProduct) ||
        !resolve(library, "UI_SetLanguage", api.setLanguage) || !resolve(library, "UI_Login", api.login) ||
        !resolve(library, "UI_PreLogin", api.preLogin) || !resolve(library, "UI_Logout", api.logout) ||
        !resolve(library, "UI_IsLogin", api.isLogin) || !resolve(library, "UI_GetUserId", api.getUserId) ||
        !resolve(library, "UI_CheckUpdate", api.checkUpdate) ||
        !resolve(library, "UI_ShowAboutDialog", api.showAboutDialog) ||
        !resolve(library, "UI_ShowCustomerWidget", api.showCustomerWidget) ||
        !resolve(library, "UI_ShowUserWidget", api.showUserWidget) ||
        !resolve(library, "UI_ProcessEvents", api.processEvents)) {
        return 2;
    }

    LineReader input;
    std::string line;
    while (input.next(line)) {
        const std::vector<std::string> f = fields(line);
        const std::string& command = f[0];
        if (command == "load") {
            api.load();
            answer("done");
        } else if (command == "unload") {
            api.unload();
            answer("done");
        } else if (command == "prelogin") {
            answer(yesNo(api.preLogin()));
        } else if (command == "login") {
            answer(yesNo(api.login()));
        } else if (command == "logout") {
            api.logout();
            answer("done");
        } else if (command == "islogin") {
            answer(yesNo(api.isLogin()));
        } else if (command == "userid") {
            answer(std::to_string(api.getUserId()));
        } else if (command == "product" && f.size() == 5) {
            api.setProduct(std::atoi(f[1].c_str()), wide(f[2]).c_str(), wide(f[3]).c_str(),
                           wide(f[4]).c_str());
            answer("done");
        } else if (command == "language" && f.size() == 2) {
            api.setLanguage(wide(f[1]).c_str());
            answer("done");
        } else if (command == "checkupdate" && f.size() == 2) {
            api.checkUpdate(f[1] == "1");
            answer("done");
        } else if (command == "about") {
            api.showAboutDialog();
            answer("done");
        } else if (command == "customer" && f.size() == 3) {
            api.showCustomerWidget(std::atoi(f[1].c_str()), std::atoi(f[2].c_str()));
            answer("done");
        } else if (command == "user" && f.size() == 3) {
            api.showUserWidget(std::atoi(f[1].c_str()), std::atoi(f[2].c_str()));
            answer("done");
        } else if (command == "windows") {
            answer(visibleWindows());
        } else if (command == "events" && f.size() == 2) {
            api.processEvents(std::atoi(f[1].c_str()));
            answer("done");
        } else if (command == "pump") {
            while (!input.hasLine()) {
                api.processEvents(20);
            }
        } else if (command == "stop") {
            answer("pumped");
        } else if (command == "hasapp") {
            answer(yesNo(QCoreApplication::instance() != nullptr));
        } else if (command == "translate" && f.size() == 3) {
            answer(QCoreApplication::translate(f[1].c_str(), f[2].c_str()).toStdString());
        } else if (command == "quit") {
            answer("bye");
            return 0;
        } else {
            answer("unknown command: " + line);
        }
    }
    return 0;
}
