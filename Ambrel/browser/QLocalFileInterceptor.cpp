#include "QLocalFileInterceptor.h"

#include <QFileInfo>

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

bool QLocalFileInterceptor::allows(const QUrl& requestUrl, const QUrl& pageUrl, bool mainFrame)
{
    if (!requestUrl.isLocalFile() || mainFrame) {
        return true;
    }
    if (!pageUrl.isLocalFile()) {
        return false;
    }
    // The folder as the page's relative addresses name it, not the folder of
    // the file a linked page leads to.
    const QString folder = canonical(QFileInfo(pageUrl.toLocalFile()).absolutePath());
    return isWithin(canonical(requestUrl.toLocalFile()), folder);
}

void QLocalFileInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // The first party is the address the tab shows, that of its top page.
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    if (!allows(info.requestUrl(), info.firstPartyUrl(), mainFrame)) {
        info.block(true);
    }
}
