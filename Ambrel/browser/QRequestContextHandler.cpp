#include "QRequestContextHandler.h"

#include "QBrowserApp.h"
#include "QGlobal.h"
#include "QLocalFileInterceptor.h"
#include "QPlayerSchemeHandler.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

std::unique_ptr<QWebEngineProfile> QRequestContextHandler::createContext()
{
    // A profile without a storage name is off the record: its cookie store,
    // HTTP cache and web storage live in memory and die with it.
    auto profile = std::make_unique<QWebEngineProfile>();
    QBrowserApp::configureProfile(profile.get());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    if (!QGlobal::downloadPath().isEmpty()) {
        profile->setDownloadPath(QGlobal::downloadPath());
    }
    // The engine itself asks the page before it hands such a URL to the
    // desktop, and only when the navigation came from the user's own input.
    profile->settings()->setUnknownUrlSchemePolicy(
        QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    // The profile does not own its interceptor; as the profile's child it
    // lives exactly as long.
    profile->setUrlRequestInterceptor(new QLocalFileInterceptor(profile.get()));
    if (QPlayerSchemeHandler::isPlayerOn()) {
        QPlayerSchemeHandler::install(profile.get());
    }
    return profile;
}
