#include "FlashDetector.h"

#include "PageScript.h"
#include "QBrowserHandler.h"
#include "QPlayerSchemeHandler.h"

namespace {

const char kScriptName[] = "ambrel-flash-detector";

// The document is scanned once, when it is parsed: watching the parser add
// every node would slow down every page. Only then does an observer look at
// what scripts add (SWFObject and its kind write their <object> late).
const char kSource[] = R"JS((function (loaderUrl, config, bridgeFetch) {
    'use strict';
    var flashTypes = ['application/x-shockwave-flash', 'application/futuresplash'];
    var flashClassId = 'clsid:d27cdb6e-ae6d-11cf-96b8-444553540000';
    var loaded = false;
    var observer = null;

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

    function holdsFlash(root) {
        if (root.nodeType !== 1 && root.nodeType !== 9) {
            return false;
        }
        if (root.nodeType === 1 && isFlash(root)) {
            return true;
        }
        var tags = ['embed', 'object'];
        for (var t = 0; t < tags.length; ++t) {
            var found = root.getElementsByTagName(tags[t]);
            for (var i = 0; i < found.length; ++i) {
                if (isFlash(found[i])) {
                    return true;
                }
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
        var existing = window.RufflePlayer;
        if (existing && typeof existing.newest === 'function') {
            return;
        }
        bridgeFetch();
        window.RufflePlayer = existing || {};
        window.RufflePlayer.config = Object.assign(config, window.RufflePlayer.config || {});
        var script = document.createElement('script');
        script.src = loaderUrl;
        (document.head || document.documentElement).appendChild(script);
    }

    function scan() {
        if (holdsFlash(document)) {
            loadPlayer();
            return;
        }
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
    }

    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', scan, { once: true });
    } else {
        scan();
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
