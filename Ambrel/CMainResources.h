#pragma once

// The browser window's own resources (main.qrc: the main style sheet, the
// button images, the window icon and the tabs' default favicon). Resources of
// a static library are registered only on request, so every class that reads
// them calls ensureLoaded() first; the call is cheap after the first time.
class CMainResources
{
public:
    CMainResources() = delete;

    static void ensureLoaded();
};
