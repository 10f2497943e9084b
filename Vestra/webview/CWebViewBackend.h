#pragma once

#include "QWebViewPeer.h"
#include "VestraExport.h"

#include <QString>

#include <memory>

// Makes the pages. The web-view entry points hold one backend for the
// process: the Qt WebEngine one unless a test installs another.
class VESTRA_EXPORT CWebViewBackend
{
public:
    virtual ~CWebViewBackend();

    // Gets ready to make pages. False, with the reason in `error`, when no
    // page can be made in this process.
    virtual bool initialize(QString* error) = 0;
    // A new page, owned by the caller; only after a successful initialize().
    virtual std::unique_ptr<QWebViewPeer> createPeer() = 0;
    // Lets go of what initialize() made. No page of this backend is alive any
    // more, though some may still wait for their deferred deletion.
    virtual void release() = 0;
};
