#include "WindowFunctions.h"

#include "PageScript.h"
#include "QBrowserHandler.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const char kScriptName[] = "ambrel-window-functions";

// The prefix and the names arrive as arguments of the outer function, so no
// page function's source text (Function.prototype.toString) shows the prefix.
// console.log is bound now, before any page script could replace it; a page
// that replaces it later does not see the browser's messages.
const char kSource[] = R"JS((function (prefix, names) {
    'use strict';
    var post = console.log.bind(console);
    names.forEach(function (name) {
        var send = function () {
            try {
                post(prefix + name);
            } catch (ignored) {
            }
        };
        Object.defineProperty(send, 'name', { value: name });
        window[name] = send;
    });
})(%1, %2);
)JS";

QString jsonText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

const QStringList& CWindowFunctions::names()
{
    static const QStringList list{QStringLiteral("win_close"), QStringLiteral("win_minimized"),
                                  QStringLiteral("win_maximized")};
    return list;
}

QString CWindowFunctions::source(const QString& messagePrefix)
{
    return QString::fromLatin1(kSource).arg(QBrowserHandler::scriptStringLiteral(messagePrefix),
                                            jsonText(QJsonArray::fromStringList(names())));
}

QWebEngineScript CWindowFunctions::script()
{
    return mainWorldScript(QString::fromLatin1(kScriptName), source(QBrowserHandler::processMessagePrefix()));
}

void CWindowFunctions::install(QWebEngineScriptCollection& scripts)
{
    insertScriptOnce(scripts, script());
}
