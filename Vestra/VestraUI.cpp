// The functions of VestraUI.h. Each one forwards to the session (QUser) or
// to the one QUserHelp that UI_Load makes; no exception may cross into a
// host that is not C++.

#include "VestraUI.h"

#include "CGlobal.h"
#include "CWebViewLibrary.h"
#include "JsonUtil.h"
#include "Process.h"
#include "ProgramInfo.h"
#include "QDtaProduct.h"
#include "QHttpClient.h"
#include "QUser.h"
#include "QUserHelp.h"
#include "QtTranslation.h"
#include "logger.h"

#include <QApplication>
#include <QEventLoop>
#include <QPoint>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

enum class State {
    Unloaded, // before UI_Load
    Loaded,
    Closed, // after UI_Unload: the HTTP clients are stopped, log and settings released
};

State g_state = State::Unloaded;
// Neither is ever deleted: hosts keep calling into them until the process ends.
QApplication* g_application = nullptr;
QUserHelp* g_userHelp = nullptr;
// The session starts an HTTP core when it is first asked for; UI_Unload stops
// it only when one of these functions started the session.
bool g_sessionStarted = false;

QUser& session()
{
    g_sessionStarted = true;
    return *QUser::Instance();
}

// The forwarders reach settings and the network: only between UI_Load and UI_Unload.
QUserHelp* loadedHelp()
{
    return g_state == State::Loaded ? g_userHelp : nullptr;
}

QString fromWide(const wchar_t* text, const char* what)
{
    if (!text) {
        QLOG_ERROR(L"%S: no text given; an empty one is used", what);
        return QString();
    }
    return QString::fromWCharArray(text);
}

// Qt keeps references to the count and the vector for the application
// object's life, which here is the process's: both are made once and never freed.
struct CommandLine
{
    int argc = 0;
    std::vector<std::string> texts;
    std::vector<char*> argv;
};

CommandLine* processCommandLine()
{
    auto* line = new CommandLine;
    // The system's own vector, unlike a line joined and split again, keeps
    // every argument whole, quotes and blanks included.
    for (const QString& argument : plat::processArguments()) {
        line->texts.push_back(argument.toLocal8Bit().toStdString());
    }
    if (line->texts.empty()) {
        line->texts.push_back(plat::executablePath().toLocal8Bit().toStdString());
    }
    for (std::string& text : line->texts) {
        line->argv.push_back(&text[0]);
    }
    line->argv.push_back(nullptr);
    line->argc = static_cast<int>(line->texts.size());
    return line;
}

// The application object the host's Qt-less process gets. A host that made
// one of its own keeps it, as long as widgets can be shown with it.
QApplication* createApplication()
{
    if (QCoreApplication::instance()) {
        return qobject_cast<QApplication*>(QCoreApplication::instance());
    }
    // The login dialogs show web pages; the web engine needs this before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    CommandLine* line = processCommandLine();
    return new QApplication(line->argc, line->argv.data());
}

void reportException(const char* function, const char* what)
{
    // The log may be closed already (after UI_Unload).
    std::fprintf(stderr, "Vestra: %s stopped on an exception: %s\n", function, what);
    QLOG_ERROR(L"%S stopped on an exception: %S", function, what);
}

template <typename Result, typename Body>
Result guarded(const char* function, Result fallback, Body body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        reportException(function, e.what());
    } catch (...) {
        reportException(function, "unknown");
    }
    return fallback;
}

template <typename Body>
void guarded(const char* function, Body body)
{
    guarded(function, 0, [&] {
        body();
        return 0;
    });
}

} // namespace

VESTRA_UI_API void UI_Load(void)
{
    guarded("UI_Load", [] {
        if (g_state != State::Unloaded) {
            QLOG_WARNING(L"UI_Load: Vestra was loaded before in this process; nothing changes");
            return;
        }
        g_application = createApplication();
        if (!g_application) {
            std::fprintf(stderr, "Vestra: UI_Load: the process has an application object without "
                                 "widgets; Vestra cannot show its windows with it\n");
            return;
        }
        CGlobal::init();
        // Vestra's boxes and dialogs close themselves some time after the
        // host's window took the focus back.
        CGlobal::setCloseWhenDeactivate(true);
        g_sessionStarted = true;
        g_userHelp = new QUserHelp(nullptr, nullptr);
        jsonx::registerMetaType();
        // The reports that the construction queued go out from here on.
        QHttpClient::Instance()->start(3);
        g_state = State::Loaded;
    });
}

VESTRA_UI_API void UI_Unload(void)
{
    guarded("UI_Unload", [] {
        // First of all: the transfers that close() lets finish, and replies
        // already waiting in the event loop, must not open boxes inside a
        // later UI_ProcessEvents.
        if (g_sessionStarted) {
            QUser::Instance()->dropPendingReplies();
        }
        if (g_state == State::Loaded) {
            QHttpClient::Instance()->close();
        }
        if (g_sessionStarted) {
            QUser::Instance()->shutdown();
        }
        if (g_state == State::Loaded) {
            CGlobal::release();
            g_state = State::Closed;
        }
    });
}

VESTRA_UI_API void UI_SetProduct(int type, const wchar_t* id, const wchar_t* name, const wchar_t* version)
{
    guarded("UI_SetProduct", [&] {
        session().setProduct(QDtaProduct(static_cast<QAppType>(type), fromWide(id, "UI_SetProduct id"),
                                         fromWide(name, "UI_SetProduct name"),
                                         fromWide(version, "UI_SetProduct version")));
    });
}

VESTRA_UI_API void UI_SetLanguage(const wchar_t* language)
{
    guarded("UI_SetLanguage", [&] {
        if (!g_application) {
            return;
        }
        const QString code = fromWide(language, "UI_SetLanguage");
        auto* translator = new QTranslator();
        // The code names a file in the language folder and nothing else: one
        // that could reach another folder loads nothing.
        static const QRegularExpression plainCode(QStringLiteral("^[A-Za-z0-9_-]*$"));
        if (plainCode.match(code).hasMatch()) {
            const QString path = CGlobal::getAppPath() + QStringLiteral("language/Sorvik_%1.qm").arg(code);
            // Empty (not null) delimiters and suffix: only this very file
            // counts, not a shorter name that Qt would try next.
            const QString none = QLatin1String("");
            // The login pages' error pages follow the dialogs into the language.
            if (translator->load(path, none, none, none)) {
                CWebViewLibrary::setPageLanguage(code);
            }
            // The edit fields' menus and any dialog of Qt's own.
            qttranslation::install(code);
        } else {
            QLOG_WARNING(L"UI_SetLanguage: \"%s\" is no language code", code.toStdWString().c_str());
        }
        // Installed even when empty, so each call adds exactly one translator.
        QCoreApplication::installTranslator(translator);
    });
}

VESTRA_UI_API bool UI_Login(void)
{
    return guarded("UI_Login", false, [] {
        QUserHelp* help = loadedHelp();
        return help ? help->login() : false;
    });
}

VESTRA_UI_API bool UI_PreLogin(void)
{
    return guarded("UI_PreLogin", false, [] {
        QUserHelp* help = loadedHelp();
        return help ? help->preLogin() : false;
    });
}

VESTRA_UI_API void UI_Logout(void)
{
    guarded("UI_Logout", [] {
        if (QUserHelp* help = loadedHelp()) {
            help->onUserLogout();
        }
    });
}

VESTRA_UI_API bool UI_IsLogin(void)
{
    return guarded("UI_IsLogin", false, [] { return session().isLogin(); });
}

VESTRA_UI_API int UI_GetUserId(void)
{
    return guarded("UI_GetUserId", 0, [] { return session().getUserId(); });
}

VESTRA_UI_API void UI_CheckUpdate(bool manual)
{
    guarded("UI_CheckUpdate", [&] {
        if (QUserHelp* help = loadedHelp()) {
            help->checkUpdate(manual);
        }
    });
}

VESTRA_UI_API void UI_ShowAboutDialog(void)
{
    guarded("UI_ShowAboutDialog", [] {
        if (QUserHelp* help = loadedHelp()) {
            help->showAboutDialog();
        }
    });
}

VESTRA_UI_API void UI_ShowCustomerWidget(int x, int y)
{
    guarded("UI_ShowCustomerWidget", [&] {
        if (QUserHelp* help = loadedHelp()) {
            help->showCustomerWidget(QPoint(x, y));
        }
    });
}

VESTRA_UI_API void UI_ShowUserWidget(int x, int y)
{
    guarded("UI_ShowUserWidget", [&] {
        if (QUserHelp* help = loadedHelp()) {
            help->showUserWidget(QPoint(x, y));
        }
    });
}

VESTRA_UI_API void UI_ProcessEvents(int milliseconds)
{
    guarded("UI_ProcessEvents", [&] {
        if (!g_application) {
            return;
        }
        if (milliseconds <= 0) {
            QCoreApplication::processEvents();
            return;
        }
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    });
}
