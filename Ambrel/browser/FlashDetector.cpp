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
// The added entries look to the page as the engine's own do: their members
// are the accessors and methods of the engine's prototypes, not properties of
// their own, so that a script that serialises the lists (analytics do) gets
// what the engine would give it, and the functions put in the engine's place
// print as the engine's. Those functions reach the engine's own through what
// was taken before any page script could replace it.
//
// An observer from document creation on sees each SWF element as the parser
// or a script adds it, and the player's loader is added at once together with
// a style sheet of the document's own that keeps such elements unseen until
// the player has replaced them, so the engine never paints its "plug-in not
// supported" box in their place. The player copies the element's attributes,
// not this sheet, to its own element. Pages without Flash get neither the
// sheet nor the plug-in lists until they ask for them: every page runs this.
//
// The loader's address holds the tab's key. It arrives as an argument of the
// outer function, which no page can reach, so the page learns it no sooner
// than this script puts the loader into it.
//
// The tab's local page key comes the same way, and only a document that is
// a local page itself keeps it, for the relay that reads its SWF files
// (QPlayerSchemeHandler::addLocalPageKey). That is decided here, before any
// script of the document runs: its own address is a file: one, and it is
// not sandboxed. Nothing a frame posts or reports tells this: a data:,
// about:blank, srcdoc or blob: frame, or a sandboxed one, has the same
// opaque origin as a local page. Of those, only a sandboxed file: document
// has a file: address; it is the one that may not read its cookies.
const char kSource[] = R"JS((function (loaderUrl, config, localPageKey, bridgeFetch) {
    'use strict';
    var ownLocalPageKey = (function () {
        if (location.protocol !== 'file:') {
            return '';
        }
        try {
            void document.cookie;
        } catch (error) {
            return '';
        }
        return localPageKey;
    })();
    localPageKey = '';
    var flashTypes = ['application/x-shockwave-flash', 'application/futuresplash'];
    var flashClassId = 'clsid:d27cdb6e-ae6d-11cf-96b8-444553540000';
    var loaded = false;
    var observer = null;
    var apply = Reflect.apply;
    var pageNavigator = navigator;
    var functionText = Function.prototype.toString;
    var lookUp = WeakMap.prototype.get;
    // Function put in the engine's place -> the engine's function.
    var engineFunctions = new WeakMap();
    // Added entry or list -> what its members answer.
    var records = new WeakMap();

    // The replacement keeps the engine function's length, and its text.
    function inPlaceOf(original, replacement) {
        engineFunctions.set(replacement, original);
        if (replacement.length !== original.length) {
            Object.defineProperty(replacement, 'length', { value: original.length });
        }
        return replacement;
    }

    function showEngineText() {
        var own = Object.getOwnPropertyDescriptor(Function.prototype, 'toString');
        own.value = inPlaceOf(functionText, {
            toString() {
                var original = apply(lookUp, engineFunctions, [this]);
                return apply(functionText, original === undefined ? this : original, arguments);
            }
        }.toString);
        Object.defineProperty(Function.prototype, 'toString', own);
    }

    // What the members of the engine's lists and entries answer for an added
    // one; accessors answer the record's value of their name.
    var methods = {
        item: function (record, index) { return record.entries[index >>> 0] || null; },
        namedItem: function (record, name) {
            for (var i = 0; i < record.entries.length; ++i) {
                if (record.keyOf(record.entries[i]) === String(name)) {
                    return record.entries[i];
                }
            }
            return null;
        },
        refresh: function () {}
    };

    function answerForAdded(prototype) {
        Object.getOwnPropertyNames(prototype).forEach(function (key) {
            var own = Object.getOwnPropertyDescriptor(prototype, key);
            if (own.get) {
                var getter = own.get;
                own.get = inPlaceOf(getter, Object.getOwnPropertyDescriptor({
                    get [key]() {
                        var record = apply(lookUp, records, [this]);
                        return record ? record[key] : apply(getter, this, []);
                    }
                }, key).get);
            } else if (typeof own.value === 'function' && methods.hasOwnProperty(key)) {
                var method = own.value;
                own.value = inPlaceOf(method, {
                    [key](value) {
                        var record = apply(lookUp, records, [this]);
                        return record ? methods[key](record, value) : apply(method, this, arguments);
                    }
                }[key]);
            } else {
                return;
            }
            Object.defineProperty(prototype, key, own);
        });
    }

    // An added list or plug-in of the engine's prototype, with the engine's
    // own properties: the entries by index, and by name unless the prototype
    // has a member of that name.
    function added(base, entries, keyOf, values) {
        var list = Object.create(base.prototype);
        entries.forEach(function (entry, i) {
            Object.defineProperty(list, i, { value: entry, enumerable: true, configurable: true });
            if (!(keyOf(entry) in list)) {
                Object.defineProperty(list, keyOf(entry), { value: entry, configurable: true });
            }
        });
        values.entries = entries;
        values.keyOf = keyOf;
        values.length = entries.length;
        records.set(list, values);
        return list;
    }

    // The engine's lists with the Flash entry added, or null to keep the
    // engine's own.
    function withPlugin(plugins, mimeTypes) {
        if (!plugins || !mimeTypes || plugins.namedItem('Shockwave Flash') || !window.Plugin || !window.MimeType) {
            return null;
        }
        [Plugin, MimeType, PluginArray, MimeTypeArray].forEach(function (base) {
            answerForAdded(base.prototype);
        });
        var byType = function (mimeType) { return mimeType.type; };
        var byName = function (entry) { return entry.name; };
        var flashTypeRecords = [
            { type: 'application/x-shockwave-flash', suffixes: 'swf', description: 'Shockwave Flash' },
            { type: 'application/futuresplash', suffixes: 'spl', description: 'FutureSplash Player' }
        ];
        var flashMimeTypes = flashTypeRecords.map(function (record) {
            var mimeType = Object.create(MimeType.prototype);
            records.set(mimeType, record);
            return mimeType;
        });
        var plugin = added(Plugin, flashMimeTypes, byType, {
            name: 'Shockwave Flash',
            description: 'Shockwave Flash 32.0 r0',
            filename: 'libpepflashplayer.so'
        });
        flashTypeRecords.forEach(function (record) { record.enabledPlugin = plugin; });
        var allPlugins = Array.prototype.slice.call(plugins).concat([plugin]);
        var allMimeTypes = Array.prototype.slice.call(mimeTypes).concat(flashMimeTypes);
        return {
            plugins: added(PluginArray, allPlugins, byName, {}),
            mimeTypes: added(MimeTypeArray, allMimeTypes, byType, {})
        };
    }

    // The lists are made when the page first asks for either: most pages
    // never do, and every page runs this script. Only the navigator's own
    // getters are replaced before that.
    function showPlugin() {
        var pluginsOf = Object.getOwnPropertyDescriptor(Navigator.prototype, 'plugins');
        var mimeTypesOf = Object.getOwnPropertyDescriptor(Navigator.prototype, 'mimeTypes');
        if (!pluginsOf || !mimeTypesOf || !pluginsOf.get || !mimeTypesOf.get) {
            return;
        }
        var pluginsGetter = pluginsOf.get;
        var mimeTypesGetter = mimeTypesOf.get;
        var shown;
        var lists = function () {
            if (shown === undefined) {
                var plugins = apply(pluginsGetter, pageNavigator, []);
                var mimeTypes = apply(mimeTypesGetter, pageNavigator, []);
                shown = withPlugin(plugins, mimeTypes) || { plugins: plugins, mimeTypes: mimeTypes };
            }
            return shown;
        };
        var getters = {
            get plugins() {
                return this === pageNavigator ? lists().plugins : apply(pluginsGetter, this, []);
            },
            get mimeTypes() {
                return this === pageNavigator ? lists().mimeTypes : apply(mimeTypesGetter, this, []);
            }
        };
        showEngineText();
        pluginsOf.get = inPlaceOf(pluginsGetter, Object.getOwnPropertyDescriptor(getters, 'plugins').get);
        mimeTypesOf.get = inPlaceOf(mimeTypesGetter, Object.getOwnPropertyDescriptor(getters, 'mimeTypes').get);
        Object.defineProperty(Navigator.prototype, 'plugins', pluginsOf);
        Object.defineProperty(Navigator.prototype, 'mimeTypes', mimeTypesOf);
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
        bridgeFetch(ownLocalPageKey);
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
})(%1, %2, %3, function (localPageKey) {
%4});
)JS";

} // namespace

QString CFlashDetector::source(const QString& loaderUrl, const QString& configLiteral,
                               const QString& localPageKey)
{
    return QString::fromLatin1(kSource).arg(
        QBrowserHandler::scriptStringLiteral(loaderUrl), configLiteral,
        QBrowserHandler::scriptStringLiteral(localPageKey),
        QPlayerSchemeHandler::fetchBridgeSource(QStringLiteral("localPageKey")));
}

QWebEngineScript CFlashDetector::script(const QString& loaderUrl, const QString& localPageKey)
{
    return mainWorldScript(QString::fromLatin1(kScriptName),
                           source(loaderUrl, QPlayerSchemeHandler::configLiteral(), localPageKey));
}

void CFlashDetector::install(QWebEngineScriptCollection& scripts, const QString& loaderUrl,
                             const QString& localPageKey)
{
    insertScriptOnce(scripts, script(loaderUrl, localPageKey));
}
