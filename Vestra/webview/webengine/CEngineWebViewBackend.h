#pragma once

#include "CWebViewBackend.h"
#include "CWebViewModule.h"

#include <QPointer>
#include <QString>

class QWebEngineProfile;

// Pages on Qt WebEngine, all in one profile of their own that keeps nothing
// on disk: what a login page sets (cookies, storage) stays in memory and goes
// with release().
class CEngineWebViewBackend : public CWebViewBackend
{
public:
    explicit CEngineWebViewBackend(const webviewmodule::Host* host);
    ~CEngineWebViewBackend() override;

    bool initialize(QString* error) override;
    std::unique_ptr<QWebViewPeer> createPeer() override;
    void release() override;

private:
    const webviewmodule::Host* const m_host;
    QPointer<QWebEngineProfile> m_profile;
    // What a page's own script cannot know and so cannot forge: the text by
    // which a ready document makes itself known (QEngineWebViewPeer).
    QString m_readyMarker;
    bool m_engineLog = false;
};
