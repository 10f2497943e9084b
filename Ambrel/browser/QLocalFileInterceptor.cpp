#include "QLocalFileInterceptor.h"

#include <QFileInfo>
#include <QWebEngineProfile>

namespace {

// The path with links, "." and ".." resolved; empty when it names nothing.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool isWithin(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path == folder || path.startsWith(prefix);
}

} // namespace

QLocalFileInterceptor::QLocalFileInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

QLocalFileInterceptor* QLocalFileInterceptor::of(QWebEngineProfile* profile)
{
    return profile->findChild<QLocalFileInterceptor*>(QString(), Qt::FindDirectChildrenOnly);
}

bool QLocalFileInterceptor::allows(const QUrl& requestUrl, const QUrl& pageUrl,
                                   QWebEngineUrlRequestInfo::ResourceType type)
{
    if (!requestUrl.isLocalFile() || type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
        return true;
    }
    // XMLHttpRequest and fetch() alike: what they read, scripts read.
    if (type == QWebEngineUrlRequestInfo::ResourceTypeXhr) {
        return false;
    }
    return isInPageFolder(requestUrl.toLocalFile(), pageUrl);
}

bool QLocalFileInterceptor::isInPageFolder(const QString& path, const QUrl& pageUrl)
{
    if (!pageUrl.isLocalFile()) {
        return false;
    }
    // The folder as the page's relative addresses name it, not the folder of
    // the file a linked page leads to.
    const QString folder = canonical(QFileInfo(pageUrl.toLocalFile()).absolutePath());
    return isWithin(canonical(path), folder);
}

void QLocalFileInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // The first party is the address the tab shows, that of its top page.
    if (!allows(info.requestUrl(), info.firstPartyUrl(), info.resourceType())) {
        info.block(true);
        return;
    }
    const QWebEngineUrlRequestInfo::ResourceType type = info.resourceType();
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame) {
        emit documentRequested(info.requestUrl(), type);
    }
}
