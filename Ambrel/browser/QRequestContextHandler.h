#pragma once

#include <memory>

class QWebEngineProfile;

// Builds the request context of one tab page: a profile of its own that keeps
// cookies, cache and storage in memory only, so pages share no session with
// each other and nothing of it reaches the disk. A page is deleted before its
// profile.
class QRequestContextHandler
{
public:
    QRequestContextHandler() = delete;

    // A new in-memory profile with the browser's user agent and languages,
    // plug-ins and the PDF viewer allowed, the browser's download folder, and
    // schemes the engine does not load handed on only for navigations that the
    // user started, local pages kept to their own folder (QLocalFileInterceptor),
    // and, while the stand-in Flash player is on, a scheme handler of its own
    // that serves the player and the local SWFs of this page.
    static std::unique_ptr<QWebEngineProfile> createContext();
};
