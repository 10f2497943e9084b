#pragma once

#include <QString>
#include <QStringList>
#include <QWebEngineScript>

class QWebEngineScriptCollection;

// The page functions win_close, win_minimized and win_maximized: globals of
// every frame (main frame and sub-frames of any origin, again after every
// navigation), defined before the page's own scripts run, writable and
// deletable like any property a page sets itself. Each call sends one message
// of the function's name to the browser and returns undefined; arguments are
// ignored.
//
// The engine offers no hook in its render processes, so the browser injects
// the functions as a script of the page's main world. The message travels as
// a console message: that channel works from every frame, and the handler
// (QBrowserHandler::javaScriptConsoleMessage) tells its messages from the
// page's own output by the per-run prefix, which page script never sees.
class CWindowFunctions
{
public:
    CWindowFunctions() = delete;

    // "win_close", "win_minimized", "win_maximized".
    static const QStringList& names();

    // Script that defines the functions, each sending `messagePrefix` followed
    // by its name.
    static QString source(const QString& messagePrefix);

    // The document-creation script of the main world, for every frame, that
    // sends QBrowserHandler::processMessagePrefix() + name.
    static QWebEngineScript script();

    // Adds script() to a page's scripts unless it is there already.
    static void install(QWebEngineScriptCollection& scripts);
};
