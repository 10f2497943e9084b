#pragma once

#include <QString>
#include <QWebEngineScript>

class QWebEngineScriptCollection;

// Pages get the stand-in Flash player only when they hold Flash content, so
// that the others never pay for its loader. This small script of the page's
// main world, in every frame, looks for SWF <embed> and <object> elements once
// the document is parsed and then among the elements added later; on the
// first one it lets the page fetch the player's files (see
// QPlayerSchemeHandler::fetchBridgeSource), configures the player and adds
// its loader, which replaces every such element with a player (its polyfill). A page that brings its
// own copy of the player is left to it.
class CFlashDetector
{
public:
    CFlashDetector() = delete;

    // The detector for the loader at `loaderUrl`, with the player's
    // configuration `configLiteral` (a script object literal).
    static QString source(const QString& loaderUrl, const QString& configLiteral);

    // The detector for the browser's own player.
    static QWebEngineScript script();

    // Adds script() to a page's scripts unless it is there already.
    static void install(QWebEngineScriptCollection& scripts);
};
