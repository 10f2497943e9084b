/*
 * Builds main-world scripts that run from document creation in every frame, and adds one to a
 * page's collection only when its name is not already taken.
 */
#include "PageScript.h"

#include <QWebEngineScriptCollection>

QWebEngineScript mainWorldScript(const QString& name, const QString& source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(source);
    return script;
}

void insertScriptOnce(QWebEngineScriptCollection& scripts, const QWebEngineScript& script)
{
    if (scripts.findScript(script.name()).isNull()) {
        scripts.insert(script);
    }
}
