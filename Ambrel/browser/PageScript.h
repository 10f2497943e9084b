#pragma once

#include <QString>
#include <QWebEngineScript>

class QWebEngineScriptCollection;

// The scripts the browser puts into every page run in the page's own world
// from document creation on, in sub-frames too, so that page code sees the
// functions they define.
QWebEngineScript mainWorldScript(const QString& name, const QString& source);

// Adds the script unless one of the same name is there already.
void insertScriptOnce(QWebEngineScriptCollection& scripts, const QWebEngineScript& script);
