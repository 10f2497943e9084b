#include "FlashDetector.h"

#include "PageScript.h"
#include "QBrowserHandler.h"
#include "QPlayerSchemeHandler.h"

namespace {

const char kScriptName[] = "ambrel-flash-detector";

// Flash-era pages ask for the plug-in before they embed a movie (swfobject,
// ZeroClipboard and their kind read navigator.plugins or navigator.mimeTypes
// and want version 9 or later), so the page is shown a Flash plug-in entry as
// the real one had it. Its file name is the real plug-in's; the player is
// told to replace Flash elements all the same (favorFlash), where it would
// otherwise leave them to that plug-in.
//
// An observer from document creation on sees each SWF element as the parser
// or a script adds it, and the player's loader is added at once together with
// a style sheet of the document's own that keeps such elements unseen until
// the player has replaced them, so the engine never paints its "plug-in not
// supported" box in their place. The player copies the element's attributes,
// not this sheet, to its own element. Pages without Flash get neither the
// sheet nor the plug-in lists until they ask for them: every page runs this.
const char kSource[] = R"JS((function (loaderUrl, config, bridgeFetch) {
    'use strict';
    var flashTypes = ['application/x-shockwave-flash', 'application/futuresplash'];
    var flashClassId = 'clsid:d27cdb6e-ae6d-11cf-96b8-444553540000';
    var loaded = false;
    var observer = null;

    // Lists shaped as the engine's own: by index, by name (not enumerable),
    // item(), namedItem(), with the engine's prototype for instanceof and
    // the type tag.
    function namedList(base, entries, keyOf, extra) {
        var list = Object.create(base.prototype);
        var own = {
            length: entries.length,
            item: function (index) { return entries[index >>> 0] || null; },
            namedItem: function (name) {
                for (var i = 0; i < entries.length; ++i) {
                    if (keyOf(entries[i]) === String(name)) {
                        return entries[i];
                    }
                }
                return null;
            }
        };
        Object.keys(extra).forEach(function (key) { own[key] = extra[key]; });
        Object.keys(own).forEach(function (key) {
            Object.defineProperty(list, key, { value: own[key] });
        });
        entries.forEach(function (entry, i) {
            Object.defineProperty(list, i, { value: entry, enumerable: true });
            if (!(keyOf(entry) in list)) {
                Object.defineProperty(list, keyOf(entry), { value: entry });
            }
        });
        return list;
    }

    // The engine's lists with the Flash entry added, or null to keep the
    // engine's own.
    function withPlugin(plugins, mimeTypes) {
        if (!plugins || !mimeTypes || plugins.namedItem('Shockwave Flash') || !window.Plugin || !window.MimeType) {
            return null;
        }
        var flashMimeTypes = [];
        var plugin = null;
        [['application/x-shockwave-flash', 'swf', 'Shockwave Flash'],
         ['application/futuresplash', 'spl', 'FutureSplash Player']].forEach(function (entry) {
            var mimeType = Object.create(MimeType.prototype);
            Object.defineProperties(mimeType, {
                type: { value: entry[0], enumerable: true },
                suffixes: { value: entry[1], enumerable: true },
                description: { value: entry[2], enumerable: true },
                enabledPlugin: { get: function () { return plugin; }, enumerable: true }
            });
            flashMimeTypes.push(mimeType);
        });
        var byType = function (mimeType) { return mimeType.type; };
        var byName = function (entry) { return entry.name; };
        plugin = namedList(Plugin, flashMimeTypes, byType, {
            name: 'Shockwave Flash',
            description: 'Shockwave Flash 32.0 r0',
            filename: 'libpepflashplayer.so'
        });
        var allPlugins = Array.prototype.slice.call(plugins).concat([plugin]);
        var allMimeTypes = Array.prototype.slice.call(mimeTypes).concat(flashMimeTypes);
        return {
            plugins: namedList(PluginArray, allPlugins, byName, { refresh: function () {} }),
            mimeTypes: namedList(MimeTypeArray, allMimeTypes, byType, {})
        };
    }

    // The lists are made when the page first asks for either: most pages
    // never do, and every page runs this script.
    function showPlugin() {
        var pluginsOf = Object.getOwnPropertyDescriptor(Navigator.prototype, 'plugins');
        var mimeTypesOf = Object.getOwnPropertyDescriptor(Navigator.prototype, 'mimeTypes');
        if (!pluginsOf || !mimeTypesOf || !pluginsOf.get || !mimeTypesOf.get) {
            return;
        }
        var shown;
        var lists = function () {
            if (shown === undefined) {
                var plugins = pluginsOf.get.call(navigator);
                var mimeTypes = mimeTypesOf.get.call(navigator);
                shown = withPlugin(plugins, mimeTypes) || { plugins: plugins, mimeTypes: mimeTypes };
            }
            return shown;
        };
        Object.defineProperty(navigator, 'plugins', { get: function () { return lists().plugins; }, configurable: true });
        Object.defineProperty(navigator, 'mimeTypes', { get: function () { return lists().mimeTypes; }, configurable: true });
    }

    function hideUntilReplaced() {
        if (!document.adoptedStyleSheets || typeof CSSStyleSheet !== 'function') {
            return;
        }
        var swf = function (tag, attribute) {
            return [tag + '[' + attribute + '$=".swf" i]', tag + '[' + attribute + '*=".swf?" i]',
                    tag + '[' + attribute + '*=".swf#" i]'];
        };
        var selectors = swf('embed', 'src').concat(swf('object', 'data'),
                                                   ['object[classid="' + flashClassId + '" i]']);
        flashTypes.forEach(function (type) {
            selectors.push('embed[type="' + type + '" i]', 'object[type="' + type + '" i]');
        });
        var sheet = new CSSStyleSheet();
        sheet.replaceSync(selectors.join(', ') + ' { visibility: hidden !important; }');
        document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
    }

    function isSwfAddress(value) {
        return /\.swf$/i.test(String(value || '').split(/[?#]/)[0]);
    }

    function isFlash(element) {
        var tag = element.nodeName;
        if (tag !== 'EMBED' && tag !== 'OBJECT') {
            return false;
        }
        if (flashTypes.indexOf(String(element.getAttribute('type') || '').toLowerCase()) >= 0) {
            return true;
        }
        if (tag === 'EMBED') {
            return isSwfAddress(element.getAttribute('src'));
        }
        if (String(element.getAttribute('classid') || '').toLowerCase() === flashClassId) {
            return true;
        }
        if (isSwfAddress(element.getAttribute('data'))) {
            return true;
        }
        var params = element.getElementsByTagName('param');
        for (var i = 0; i < params.length; ++i) {
            var name = String(params[i].getAttribute('name') || '').toLowerCase();
            if ((name === 'movie' || name === 'src') && isSwfAddress(params[i].getAttribute('value'))) {
                return true;
            }
        }
        return false;
    }

    // The parser adds one node at a time, so most added nodes have no
    // children yet; only subtrees that scripts add are searched.
    function holdsFlash(node) {
        if (node.nodeType !== 1) {
            return false;
        }
        if (isFlash(node) || (node.nodeName === 'PARAM' && node.parentNode && isFlash(node.parentNode))) {
            return true;
        }
        if (!node.firstElementChild) {
            return false;
        }
        var found = node.querySelectorAll('embed, object');
        for (var i = 0; i < found.length; ++i) {
            if (isFlash(found[i])) {
                return true;
            }
        }
        return false;
    }

    function loadPlayer() {
        if (loaded) {
            return;
        }
        loaded = true;
        if (observer) {
            observer.disconnect();
        }
        // Still before the element is first painted: the observer's records
        // come before the engine renders again.
        hideUntilReplaced();
        var existing = window.RufflePlayer;
        if (existing && typeof existing.newest === 'function') {
            return;
        }
        bridgeFetch();
        window.RufflePlayer = existing || {};
        window.RufflePlayer.config = Object.assign(config, window.RufflePlayer.config || {}, { favorFlash: false });
        var script = document.createElement('script');
        script.src = loaderUrl;
        (document.head || document.documentElement).appendChild(script);
    }

    showPlugin();
    observer = new MutationObserver(function (records) {
        for (var r = 0; r < records.length; ++r) {
            var added = records[r].addedNodes;
            for (var i = 0; i < added.length; ++i) {
                if (holdsFlash(added[i])) {
                    loadPlayer();
                    return;
                }
            }
        }
    });
    observer.observe(document, { childList: true, subtree: true });
    if (document.documentElement && holdsFlash(document.documentElement)) {
        loadPlayer();
    }
})(%1, %2, function () {
%3});
)JS";

} // namespace

QString CFlashDetector::source(const QString& loaderUrl, const QString& configLiteral)
{
    return QString::fromLatin1(kSource).arg(QBrowserHandler::scriptStringLiteral(loaderUrl), configLiteral,
                                            QPlayerSchemeHandler::fetchBridgeSource());
}

QWebEngineScript CFlashDetector::script()
{
    return mainWorldScript(QString::fromLatin1(kScriptName),
                           source(QPlayerSchemeHandler::loaderUrl(), QPlayerSchemeHandler::configLiteral()));
}

void CFlashDetector::install(QWebEngineScriptCollection& scripts)
{
    insertScriptOnce(scripts, script());
}
