#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineScript>

class QWebEngineScriptCollection;

// The engine blocks window.open without a user gesture (the page's settings
// turn JavascriptCanOpenWindows off, and each gesture opens one popup at
// most), but it tells the browser nothing of what it blocked. This script of
// the page's main world, in every frame, wraps window.open before the page's
// own scripts run: a call made without the frame's user activation that
// opened nothing sends one message, "popup_blocked:" and the address asked
// for, on the handler's console channel (see CWindowFunctions), so that the
// browser can log it.
class CPopupWatch
{
public:
    CPopupWatch() = delete;

    // "popup_blocked:"
    static QString messageName();

    // Script that wraps window.open, sending `messagePrefix` + messageName()
    // + the address for every blocked call.
    static QString source(const QString& messagePrefix);

    // The document-creation script that sends
    // QBrowserHandler::processMessagePrefix() + messageName() + address.
    static QWebEngineScript script();

    // Adds script() to a page's scripts unless it is there already.
    static void install(QWebEngineScriptCollection& scripts);

    // The address of a blocked popup as the log shows it: without user
    // information, query and fragment, which may carry secrets.
    static QString loggedAddress(const QString& address);
};
