/*
 * Produces the script that wraps window.open. The JavaScript template receives the per-process
 * message prefix and the message name as JSON string literals. The result becomes a named
 * main-world script, which install() adds once to a page's collection. Its console message reaches
 * QBrowserHandler, which strips the prefix and passes the address through loggedAddress before
 * logging it.
 */
#include "PopupWatch.h"

#include "PageScript.h"
#include "QBrowserHandler.h"


namespace {

// This is the name that insertScriptOnce checks, so a second install() on the same collection adds
// nothing.
const char kScriptName[] = "ambrel-popup-watch";

// What the wrapper relies on is taken before any page script could replace
// it: console.log, Reflect.apply, URL, the user-activation getter. The wrapper
// keeps the name and the length of window.open.
const char kSource[] = R"JS((function (prefix, name) {
    'use strict';
    var post = console.log.bind(console);
    var apply = Reflect.apply;
    var Address = URL;
    var open = window.open;
    var activation = navigator.userActivation;
    var descriptor = activation && Object.getOwnPropertyDescriptor(Object.getPrototypeOf(activation), 'isActive');
    var isActive = descriptor && descriptor.get;
    if (typeof open !== 'function' || typeof isActive !== 'function') {
        return;
    }
    var wrapper = {
        open: function (url) {
            var allowed = apply(isActive, activation, []);
            var opened = apply(open, this, arguments);
            if (!allowed && opened === null) {
                try {
                    var text = url === undefined ? '' : String(url);
                    try {
                        text = new Address(text, document.baseURI).href;
                    } catch (unresolved) {
                    }
                    post(prefix + name + text);
                } catch (ignored) {
                }
            }
            return opened;
        }
    };
    Object.defineProperty(wrapper.open, 'length', { value: open.length });
    window.open = wrapper.open;
})(%1, %2);
)JS";

} // namespace

QString CPopupWatch::messageName()
{
    return QStringLiteral("popup_blocked:");
}

QString CPopupWatch::source(const QString& messagePrefix)
{
    // Each placeholder becomes a quoted, escaped JSON string, so the prefix (%1) and the name (%2)
    // reach the script as data; the script joins prefix, name and the resolved address.
    return QString::fromLatin1(kSource).arg(QBrowserHandler::scriptStringLiteral(messagePrefix),
                                            QBrowserHandler::scriptStringLiteral(messageName()));
}

QWebEngineScript CPopupWatch::script()
{
    return mainWorldScript(QString::fromLatin1(kScriptName), source(QBrowserHandler::processMessagePrefix()));
}

void CPopupWatch::install(QWebEngineScriptCollection& scripts)
{
    insertScriptOnce(scripts, script());
}

QString CPopupWatch::loggedAddress(const QString& address)
{
    return QUrl(address).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}
