#pragma once

#include <QString>
#include <QWebEngineScript>

class QWebEngineScriptCollection;

// Pages get the stand-in Flash player only when they hold Flash content, so
// that the others never pay for its loader. This small script of the page's
// main world, in every frame, from document creation on: shows the page a
// Flash plug-in entry in navigator.plugins and navigator.mimeTypes (pages
// look for it before they write their movie), keeps SWF <embed> and <object>
// elements unseen until the player has replaced them, and watches every
// element the parser or a script adds; on the first SWF element it lets the
// page fetch the player's files (see QPlayerSchemeHandler::fetchBridgeSource),
// configures the player and adds its loader, which replaces every such
// element with a player (its polyfill). A page that brings its own copy of
// the player is left to it. The loader's address is the tab's own (see
// QPlayerSchemeHandler::placedLoaderUrl), so that the browser knows the
// player was placed by this script, not asked for by the page. A document
// that is a local page itself gets the tab's local page key with the bridge
// (see QPlayerSchemeHandler::addLocalPageKey); no other document does.
class CFlashDetector
{
public:
    CFlashDetector() = delete;

    // The detector for the loader at `loaderUrl`, with the player's
    // configuration `configLiteral` (a script object literal) and the tab's
    // local page key.
    static QString source(const QString& loaderUrl, const QString& configLiteral,
                          const QString& localPageKey);

    // The detector for the browser's own player, whose loader is at
    // `loaderUrl`.
    static QWebEngineScript script(const QString& loaderUrl, const QString& localPageKey);

    // Adds script() to a page's scripts unless it is there already.
    static void install(QWebEngineScriptCollection& scripts, const QString& loaderUrl,
                        const QString& localPageKey);
};
