// Which file: addresses a tab's page may load: as parts of the page, its own
// folder and below, compared after links and ".." are resolved; for its
// scripts, none.

#include "QLocalFileInterceptor.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Catches a folder compared as text (a sibling whose name starts with the
// folder's, "..", a link inside the folder that leads out), the user's own
// top-level navigations refused, a web page given local files, web requests
// of a local page stopped, and a script's request (XMLHttpRequest, fetch) let
// read a file or a folder's listing, even in the page's own folder.
TEST(LocalFileRule, APageReadsOnlyItsOwnFolderAndBelow)
{
    const QString base = testenv::root() + QStringLiteral("/rule");
    const QString site = base + QStringLiteral("/site");
    ASSERT_TRUE(QDir().mkpath(site + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/site-other")));
    ASSERT_TRUE(QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh")));
    for (const QString& file :
         {site + QStringLiteral("/movie.swf"), site + QStringLiteral("/sub/inner.txt"),
          base + QStringLiteral("/secret.txt"), base + QStringLiteral("/site-other/other.txt"),
          QDir::homePath() + QStringLiteral("/.ssh/id_rsa")}) {
        ASSERT_TRUE(testenv::writeFile(file, QByteArray("x")));
    }
    ASSERT_TRUE(QFile::link(base, site + QStringLiteral("/up")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/secret.txt"), site + QStringLiteral("/key.txt")));
    ASSERT_TRUE(QFile::link(site, base + QStringLiteral("/alias")));

    const QString page = site + QStringLiteral("/page.html");
    const QString subPage = site + QStringLiteral("/sub/page.html");
    const QString aliasPage = base + QStringLiteral("/alias/page.html");
    const QString web = QStringLiteral("http://127.0.0.1:8000/page.html");
    using Type = QWebEngineUrlRequestInfo::ResourceType;
    const Type part = QWebEngineUrlRequestInfo::ResourceTypeImage;
    const Type frame = QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
    const Type top = QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    const Type script = QWebEngineUrlRequestInfo::ResourceTypeXhr;
    const struct
    {
        QString request;
        QString page;
        Type type;
        bool allowed;
    } cases[] = {
        {site + QStringLiteral("/movie.swf"), page, part, true},
        {site + QStringLiteral("/sub/inner.txt"), page, frame, true},
        {site, page, frame, true},
        {site + QStringLiteral("/../secret.txt"), page, part, false},
        {base + QStringLiteral("/secret.txt"), page, frame, false},
        {base + QStringLiteral("/site-other/other.txt"), page, part, false},
        {site + QStringLiteral("/up/secret.txt"), page, part, false},
        {site + QStringLiteral("/key.txt"), page, part, false},
        {QStringLiteral("/etc/passwd"), page, part, false},
        {QDir::homePath() + QStringLiteral("/.ssh/id_rsa"), page, part, false},
        {site + QStringLiteral("/movie.swf"), subPage, part, false},
        {site + QStringLiteral("/movie.swf"), aliasPage, part, true},
        {site + QStringLiteral("/movie.swf"), web, part, false},
        {site + QStringLiteral("/movie.swf"), page, script, false},
        {site + QStringLiteral("/sub/inner.txt"), page, script, false},
        {site, page, script, false},
        {QStringLiteral("/etc/passwd"), page, top, true},
        {QDir::homePath() + QStringLiteral("/.ssh/id_rsa"), web, top, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 from %2 as type %3").arg(c.request, c.page).arg(int(c.type)).toStdString());
        const QUrl pageUrl = c.page.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(c.page) : QUrl(c.page);
        // The engine hands over addresses with ".." still in them.
        const QUrl request(QStringLiteral("file://") + c.request);
        EXPECT_EQ(QLocalFileInterceptor::allows(request, pageUrl, c.type), c.allowed);
    }
    EXPECT_TRUE(QLocalFileInterceptor::allows(QUrl(QStringLiteral("http://127.0.0.1:8000/a.png")),
                                              QUrl::fromLocalFile(page), part));
    EXPECT_TRUE(QLocalFileInterceptor::allows(QUrl(QStringLiteral("http://127.0.0.1:8000/a.json")),
                                              QUrl::fromLocalFile(page), script));
}

} // namespace
