// Which file: addresses a tab's page may read: its own folder and below,
// compared after links and ".." are resolved.

#include "QLocalFileInterceptor.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Catches a folder compared as text (a sibling whose name starts with the
// folder's, "..", a link inside the folder that leads out), the user's own
// top-level navigations refused, a web page given local files, and web
// requests of a local page stopped.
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
    const struct
    {
        QString request;
        QString page;
        bool mainFrame;
        bool allowed;
    } cases[] = {
        {site + QStringLiteral("/movie.swf"), page, false, true},
        {site + QStringLiteral("/sub/inner.txt"), page, false, true},
        {site, page, false, true},
        {site + QStringLiteral("/../secret.txt"), page, false, false},
        {base + QStringLiteral("/secret.txt"), page, false, false},
        {base + QStringLiteral("/site-other/other.txt"), page, false, false},
        {site + QStringLiteral("/up/secret.txt"), page, false, false},
        {site + QStringLiteral("/key.txt"), page, false, false},
        {QStringLiteral("/etc/passwd"), page, false, false},
        {QDir::homePath() + QStringLiteral("/.ssh/id_rsa"), page, false, false},
        {site + QStringLiteral("/movie.swf"), subPage, false, false},
        {site + QStringLiteral("/movie.swf"), aliasPage, false, true},
        {site + QStringLiteral("/movie.swf"), web, false, false},
        {QStringLiteral("/etc/passwd"), page, true, true},
        {QDir::homePath() + QStringLiteral("/.ssh/id_rsa"), web, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 from %2%3")
                         .arg(c.request, c.page, c.mainFrame ? QStringLiteral(" (top level)") : QString())
                         .toStdString());
        const QUrl pageUrl = c.page.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(c.page) : QUrl(c.page);
        // The engine hands over addresses with ".." still in them.
        const QUrl request(QStringLiteral("file://") + c.request);
        EXPECT_EQ(QLocalFileInterceptor::allows(request, pageUrl, c.mainFrame), c.allowed);
    }
    EXPECT_TRUE(QLocalFileInterceptor::allows(QUrl(QStringLiteral("http://127.0.0.1:8000/a.png")),
                                              QUrl::fromLocalFile(page), false));
}

} // namespace
