/*
 * Drives QPreviewPage through its public slots, its child widgets found by object name and a local
 * HTTP server, checking the site grid, favicon addresses and downloads, search messages, tile
 * clicks, the add dialog, title elision and the damaged-list notice. Each test writes items.json
 * through the fixture, builds a page tied to m_link, then reads back the page's previews, the grid
 * layout, the icon folder and the messages m_link recorded. Downloads go through the HttpManager
 * that the suite starts once, and waitForAdditions polls until the page has no pending additions
 * before their results are checked. A last test checks picture sizes in the registered skin
 * resource.
 */
#include "PreviewFixture.h"
#include "RecordingLink.h"

#include "QAddWebsiteDialog.h"
#include "QGlobal.h"
#include "QPreviewPage.h"
#include "QWebItem.h"

#include "HttpManager.h"
#include "HttpWrapper.h"
#include "JsonUtil.h"
#include "Md5.h"
#include "QGlobalSettings.h"

#include "ModalHelper.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

namespace {

QByteArray encodeImage(const QImage& image, const char* format)
{
    // QBuffer writes straight into bytes, so the encoded picture needs no file on disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

QByteArray solidPng(QRgb colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return encodeImage(image, "png");
}

// A picture that does not compress: its PNG is larger than the given size.
QByteArray noisePng(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    // The fixed seed gives the same pixels, and so the same PNG size, on every run; random ARGB
    // values leave the encoder nothing to compress.
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.setPixel(x, y, random.generate());
        }
    }
    return encodeImage(image, "png");
}

std::string str(const QString& text)
{
    return text.toStdString();
}

class PreviewPageTest : public PreviewFixture
{
protected:
    static void SetUpTestSuite()
    {
        // Icon downloads make one attempt; the pause after it only slows the
        // tests down.
        HttpWrapper::setRetryPause(std::chrono::milliseconds(0));
        // The manager is started once for the whole suite and stopped in TearDownTestSuite, so
        // every page in these tests shares it.
        HttpManager::Instance()->start(2);
    }
    static void TearDownTestSuite() { HttpManager::Instance()->stop(); }

    std::unique_ptr<QPreviewPage> makePage()
    {
        // Every page sends its messages to m_link, and tests read them from m_link.messages.
        auto page = std::make_unique<QPreviewPage>();
        page->setBrowserLink(&m_link);
        return page;
    }

    static bool waitForAdditions(const QPreviewPage& page)
    {
        // Polls the event loop for up to 20000 ms; false means additions were still pending when
        // the wait ran out.
        return QTest::qWaitFor([&] { return page.pendingAdditions() == 0; }, 20000);
    }

    // Cell number (row * 4 + column) to the tile there: its title, or "+"
    // for the add tile.
    static QMap<int, QString> cells(QPreviewPage& page)
    {
        QMap<int, QString> out;
        auto* grid = page.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
        EXPECT_NE(grid, nullptr);
        if (!grid) {
            return out;
        }
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            // The grid should hold only QWebItem tiles; a null cast fails the check below and is
            // stored as an empty title.
            auto* tile = qobject_cast<QWebItem*>(grid->itemAt(i)->widget());
            EXPECT_NE(tile, nullptr);
            // The cell numbering assumes four columns, so a tile in column 4 or beyond would clash
            // with the next row's numbers. For example, row 2, column 3 is cell 11.
            EXPECT_LT(column, 4);
            // The add tile is the one tile whose url and title are both empty.
            const bool add = tile && tile->url().isEmpty() && tile->title().isEmpty();
            out.insert(row * 4 + column, add ? QStringLiteral("+") : (tile ? tile->title() : QString()));
        }
        return out;
    }

    static QList<QWebItem*> tiles(QPreviewPage& page)
    {
        QList<QWebItem*> out;
        auto* grid = page.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
        // A missing grid yields an empty list; a tile that fails the cast is stored as null.
        for (int i = 0; grid && i < grid->count(); ++i) {
            out.append(qobject_cast<QWebItem*>(grid->itemAt(i)->widget()));
        }
        return out;
    }

    static QString iconNameFor(const std::string& siteUrl)
    {
        const QString iconUrl = QPreviewPage::getFaviconUrl(QString::fromStdString(siteUrl));
        // The expected icon file name is the hex MD5 of the UTF-8 favicon address plus ".ico", so
        // two sites on one host map to one file.
        return QString::fromStdString(md5Hex(iconUrl.toUtf8().toStdString())) + QStringLiteral(".ico");
    }

    RecordingLink m_link;
};

// Catches a grid that shows the wrong records, fills cells out of order,
// shows more than eleven sites or puts the add tile anywhere but right
// behind the last site.
TEST_F(PreviewPageTest, GridPositions)
{
    const struct
    {
        int records;
        int firstShown;
        int shown;
    } cases[] = {{0, 0, 0}, {7, 0, 7}, {11, 0, 11}, {15, 4, 11}};
    for (const auto& c : cases) {
        writeSites(c.records);
        auto page = makePage();
        QMap<int, QString> expected;
        for (int k = 0; k < c.shown; ++k) {
            expected.insert(k, QStringLiteral("s%1").arg(c.firstShown + k));
        }
        // The add tile always sits in the cell right after the last shown site.
        expected.insert(c.shown, QStringLiteral("+"));
        EXPECT_EQ(cells(*page), expected) << c.records << " records";
    }
}

// Catches icon addresses that keep the path or query, lose the port or the
// scheme, or double a slash.
TEST_F(PreviewPageTest, FaviconUrl)
{
    const struct
    {
        const char* site;
        // Where a scheme and a slash after the host are both present, everything after the host
        // and port is dropped. Without a scheme, or where no slash follows the host, the text is
        // kept and only a trailing slash is removed before "/favicon.ico" is appended. An empty
        // site gives "/favicon.ico".
        const char* icon;
    } cases[] = {
        {"http://www.example.com", "http://www.example.com/favicon.ico"},
        {"http://www.example.com/", "http://www.example.com/favicon.ico"},
        {"https://www.example.com/games/flash.html?id=3#top", "https://www.example.com/favicon.ico"},
        {"http://127.0.0.1:8080/a/b", "http://127.0.0.1:8080/favicon.ico"},
        {"https://user@host.example:443?x=1", "https://user@host.example:443?x=1/favicon.ico"},
        {"ftp://files.example/pub", "ftp://files.example/favicon.ico"},
        {"www.example.com", "www.example.com/favicon.ico"},
        {"www.example.com/", "www.example.com/favicon.ico"},
        {"www.example.com/games/", "www.example.com/games/favicon.ico"},
        {"://host/path", "://host/path/favicon.ico"},
        {"", "/favicon.ico"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QPreviewPage::getFaviconUrl(QString::fromUtf8(c.site)), QString::fromUtf8(c.icon))
            << c.site;
    }
}

struct IconCase
{
    const char* name;
    testhttp::CannedResponse response;
    // -1 also makes the earlier byte array empty and leaves no file written.
    int existingSize; // an icon file of this size from an earlier download; -1: none
    bool local;       // the site keeps its downloaded (or earlier) icon
    bool fromServer;  // the icon file now holds what the server sent
};

// Catches icons taken although the server did not send a usable picture,
// icons lost although an earlier one could serve, and temporary download
// files left in the icon folder.
TEST_F(PreviewPageTest, IconAcceptAndReject)
{
    const QByteArray png = solidPng(qRgb(200, 30, 30));
    QImage icoImage(16, 16, QImage::Format_ARGB32);
    icoImage.fill(qRgb(30, 30, 200));
    const QByteArray ico = encodeImage(icoImage, "ico");
    const QByteArray large = noisePng(64);
    const std::string pngBody(png.constData(), png.size());
    // The second argument to setIconLimits below; the noise picture has to be larger than this and
    // the plain PNG smaller, which the two asserts check before any case runs.
    const qint64 limit = 4096;
    ASSERT_GT(large.size(), limit);
    ASSERT_LT(png.size(), limit);

    const IconCase cases[] = {
        {"200 image/png", {200, pngBody, "image/png"}, -1, true, true},
        {"200 image/x-icon", {200, std::string(ico.constData(), ico.size()), "image/x-icon"}, -1, true, true},
        {"200 image replaces an earlier icon", {200, pngBody, "image/png"}, 300, true, true},
        {"200 text/plain", {200, pngBody, "text/plain"}, -1, false, false},
        {"200 image/png that is no picture", {200, "<html>hello</html>", "image/png"}, -1, false, false},
        {"200 image over the size limit",
         {200, std::string(large.constData(), large.size()), "image/png"},
         -1,
         false,
         false},
        {"404", {404, "not here", "text/html"}, -1, false, false},
        {"404, earlier icon over 256 bytes", {404, "not here", "text/html"}, 300, true, false},
        {"404, earlier icon of 256 bytes", {404, "not here", "text/html"}, 256, false, false},
        {"404, earlier icon under 256 bytes", {404, "not here", "text/html"}, 200, false, false},
        {"200 text, earlier icon over 256 bytes", {200, pngBody, "text/plain"}, 300, true, false},
    };

    testhttp::TestHttpServer server;
    ASSERT_TRUE(server.start()) << server.errorString();
    for (const IconCase& c : cases) {
        // Resets the data folder for each case because the server and the loop share one test
        // body.
        SetUp();
        writeSites(0);
        server.clearRequests();
        server.setRoute("/favicon.ico", c.response);
        // The path and query on the site address check that the download goes to /favicon.ico at
        // the root of the host.
        const std::string siteUrl = server.url("/games/index.html?x=1");
        const QString iconPath = QGlobal::imgPath() + QLatin1Char('/') + iconNameFor(siteUrl);
        const QByteArray earlier(c.existingSize < 0 ? 0 : c.existingSize, 'e');
        if (c.existingSize >= 0) {
            writeBytes(iconPath, earlier);
        }

        auto page = makePage();
        page->setIconLimits(10, limit);
        page->onApply(QStringLiteral("site"), QString::fromStdString(siteUrl));
        // The site joins the list only once its download has finished, whatever the outcome.
        EXPECT_EQ(page->previews().count(), 0) << c.name << ": added only after the download";
        ASSERT_TRUE(waitForAdditions(*page)) << c.name;

        ASSERT_EQ(page->previews().count(), 1) << c.name;
        const Json::Value& item = page->previews().at(0);
        EXPECT_EQ(jsonx::asQString(item["title"]), QStringLiteral("site")) << c.name;
        EXPECT_EQ(jsonx::asQString(item["url"]), QString::fromStdString(siteUrl)) << c.name;
        // local true means img names the downloaded or earlier file; false means the page falls
        // back to web.icon.png.
        EXPECT_EQ(item["local"].asBool(), c.local) << c.name;
        EXPECT_EQ(jsonx::asQString(item["img"]),
                  c.local ? iconNameFor(siteUrl) : QStringLiteral("web.icon.png"))
            << c.name;
        if (c.fromServer) {
            EXPECT_EQ(readBytes(iconPath), QByteArray::fromStdString(c.response.body)) << c.name;
        } else if (c.existingSize >= 0) {
            EXPECT_EQ(readBytes(iconPath), earlier) << c.name << ": the earlier icon stays";
        }
        const QStringList expectedFiles =
            (c.fromServer || c.existingSize >= 0) ? QStringList{iconNameFor(siteUrl)} : QStringList{};
        EXPECT_EQ(iconFiles(), expectedFiles) << c.name << ": no temporary file may stay";
        // Exactly one request shows that a failed download is not retried, which relies on the
        // retry pause set to zero for the suite.
        ASSERT_EQ(server.requests("/favicon.ico").size(), 1u) << c.name;
        EXPECT_EQ(cells(*page), (QMap<int, QString>{{0, "site"}, {1, "+"}})) << c.name;
    }
}

// Catches a transport failure (nobody listening) that loses the site or
// leaves the temporary file behind.
TEST_F(PreviewPageTest, IconTransportErrorAddsTheSiteWithTheStandInPicture)
{
    std::string siteUrl;
    {
        // Starting and then stopping a server yields a local address that nobody is listening on,
        // so the download fails in the transport rather than with an HTTP status.
        testhttp::TestHttpServer gone;
        ASSERT_TRUE(gone.start());
        siteUrl = gone.url("/");
        gone.stop();
    }
    writeSites(0);
    auto page = makePage();
    page->onApply(QStringLiteral("offline"), QString::fromStdString(siteUrl));
    ASSERT_TRUE(waitForAdditions(*page));
    ASSERT_EQ(page->previews().count(), 1);
    // Even with the download failed, the site is still added, using web.icon.png.
    EXPECT_FALSE(page->previews().at(0)["local"].asBool());
    EXPECT_EQ(jsonx::asQString(page->previews().at(0)["img"]), QStringLiteral("web.icon.png"));
    EXPECT_TRUE(iconFiles().isEmpty());
}

// Catches overlapping additions that share one pending record (one site lost,
// the other with the wrong icon) or one download file.
TEST_F(PreviewPageTest, OverlappingAdditionsLandWithTheirOwnIcons)
{
    const QByteArray red = solidPng(qRgb(220, 20, 20));
    const QByteArray blue = solidPng(qRgb(20, 20, 220));
    testhttp::TestHttpServer first;
    testhttp::TestHttpServer second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    first.setRoute("/favicon.ico", {200, red.toStdString(), "image/png"});
    second.setRoute("/favicon.ico", {200, blue.toStdString(), "image/png"});

    writeSites(0);
    auto page = makePage();
    // Three additions start before any finishes; "red" and "red again" use the same host and so
    // the same favicon address.
    page->onApply(QStringLiteral("red"), QString::fromStdString(first.url("/a")));
    page->onApply(QStringLiteral("blue"), QString::fromStdString(second.url("/b")));
    page->onApply(QStringLiteral("red again"), QString::fromStdString(first.url("/c")));
    // All three are in flight at once, so each needs its own pending record.
    EXPECT_EQ(page->pendingAdditions(), 3);
    ASSERT_TRUE(waitForAdditions(*page));

    ASSERT_EQ(page->previews().count(), 3);
    QMap<QString, QString> imgByTitle;
    for (int i = 0; i < page->previews().count(); ++i) {
        const Json::Value& item = page->previews().at(i);
        EXPECT_TRUE(item["local"].asBool());
        imgByTitle.insert(jsonx::asQString(item["title"]), jsonx::asQString(item["img"]));
    }
    // QMap keys come out sorted, so the order here does not depend on which download ended first.
    ASSERT_EQ(imgByTitle.keys(), (QStringList{"blue", "red", "red again"}));
    EXPECT_EQ(imgByTitle.value("red"), iconNameFor(first.url("/a")));
    EXPECT_EQ(imgByTitle.value("red again"), imgByTitle.value("red"));
    EXPECT_EQ(imgByTitle.value("blue"), iconNameFor(second.url("/b")));
    EXPECT_NE(imgByTitle.value("red"), imgByTitle.value("blue"));
    EXPECT_EQ(readBytes(QGlobal::imgPath() + "/" + imgByTitle.value("red")), red);
    EXPECT_EQ(readBytes(QGlobal::imgPath() + "/" + imgByTitle.value("blue")), blue);
    // Two files: one shared by both red sites and one for blue.
    EXPECT_EQ(iconFiles().size(), 2) << "no temporary file may stay";
}

// Catches a search address that is not percent-encoded as UTF-8, drops an
// empty keyword, trims it, or uses another host than the setting names.
TEST_F(PreviewPageTest, SearchMessageEncoding)
{
    const struct
    {
        QString keyword;
        QString query;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral(" "), QStringLiteral("%20")},
        {QStringLiteral("flash game"), QStringLiteral("flash%20game")},
        {QStringLiteral("中文"), QStringLiteral("%E4%B8%AD%E6%96%87")},
        {QStringLiteral("a&b=c#d"), QStringLiteral("a%26b%3Dc%23d")},
        {QStringLiteral("-._~"), QStringLiteral("-._~")},
    };
    writeSites(0);
    auto page = makePage();
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("editKeyword"));
    auto* button = page->findChild<QPushButton*>(QStringLiteral("btnSearch"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("搜索关键词或输入网址"));
    for (const auto& c : cases) {
        const QString expected = QStringLiteral("url:https://www.baidu.com/s?wd=") + c.query;
        // The static builder and a click on the button have to give the same message for each
        // case.
        EXPECT_EQ(QPreviewPage::searchMessage(QStringLiteral("www.baidu.com"), c.keyword), expected);
        m_link.messages.clear();
        edit->setText(c.keyword);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(m_link.messages, QStringList{expected}) << str(c.keyword);
        EXPECT_EQ(edit->text(), c.keyword) << "the field keeps its text";
    }

    m_link.messages.clear();
    // Return in the field sends nothing; only a click on the button starts a search.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(m_link.messages.isEmpty()) << "only the button searches";

    // The host comes from the search_host setting in the default group at click time, not from a
    // value stored when the page was built.
    QGlobalSettings::setValue(QStringLiteral("default"), QStringLiteral("search_host"),
                              QStringLiteral("search.example"));
    edit->setText(QStringLiteral("x"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(m_link.messages, QStringList{QStringLiteral("url:https://search.example/s?wd=x")});
    // Puts back the host that the earlier cases in this file expect.
    QGlobalSettings::setValue(QStringLiteral("default"), QStringLiteral("search_host"),
                              QStringLiteral("www.baidu.com"));
}

// Catches the search box sending an address it was given to the search
// engine (the hint says "搜索关键词或输入网址"), or sending it without the
// fix-up the browser needs.
TEST_F(PreviewPageTest, SearchBoxOpensAddresses)
{
    const struct
    {
        QString text;
        QString message;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:8765/page2.html"),
         QStringLiteral("url:http://127.0.0.1:8765/page2.html")},
        {QStringLiteral(" www.example.com "), QStringLiteral("url:http://www.example.com/")},
        {QStringLiteral("localhost:8765"), QStringLiteral("url:http://localhost:8765/")},
        {QStringLiteral("flash"), QStringLiteral("url:https://www.baidu.com/s?wd=flash")},
        {QStringLiteral("example.com is down"),
         QStringLiteral("url:https://www.baidu.com/s?wd=example.com%20is%20down")},
    };
    writeSites(0);
    auto page = makePage();
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("editKeyword"));
    auto* button = page->findChild<QPushButton*>(QStringLiteral("btnSearch"));
    for (const auto& c : cases) {
        m_link.messages.clear();
        edit->setText(c.text);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(m_link.messages, QStringList{c.message}) << str(c.text);
        EXPECT_EQ(edit->text(), c.text) << "the field keeps its text";
    }
}

// Catches a close button on the add tile, one that stays hidden on a site
// tile, and a removal that asks, keeps the site or deletes its icon.
TEST_F(PreviewPageTest, CloseButtonShowsOnSiteTilesOnly)
{
    writeSites(2);
    // This icon file belongs to no site; it checks that removing a site leaves the icon folder as
    // it was.
    writeBytes(QGlobal::imgPath() + QStringLiteral("/kept.ico"), "icon");
    auto page = makePage();
    page->show();
    QList<QWebItem*> all = tiles(*page);
    // Two sites and the add tile.
    ASSERT_EQ(all.size(), 3);
    for (QWebItem* tile : all) {
        auto* close = tile->findChild<QPushButton*>(QStringLiteral("btnWebClose"));
        ASSERT_NE(close, nullptr);
        const bool site = !tile->url().isEmpty();
        EXPECT_TRUE(close->isHidden());
        // The close button shows on Enter and hides on Leave, but only on site tiles; on the add
        // tile it stays hidden throughout.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(tile, &enter);
        EXPECT_EQ(close->isHidden(), !site) << str(tile->title());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(tile, &leave);
        EXPECT_TRUE(close->isHidden()) << str(tile->title());
    }

    QWebItem* first = all.first();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(first, &enter);
    // The click is sent directly, with no confirmation dialog, so the removal must happen at once.
    QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("btnWebClose")), Qt::LeftButton);
    EXPECT_EQ(cells(*page), (QMap<int, QString>{{0, "s1"}, {1, "+"}}));
    // A new QPreviews object sees only one record, so the removal is saved, not just taken off the
    // grid.
    EXPECT_EQ(QPreviews().count(), 1);
    EXPECT_TRUE(m_link.messages.isEmpty()) << "removing must not open the site";
    EXPECT_EQ(iconFiles(), QStringList{"kept.ico"});
}

// Catches tiles that open on a right click, lose a click released outside the
// tile, or send the address changed.
TEST_F(PreviewPageTest, SiteTileClickOpensTheSite)
{
    writeBytes(itemsPath(),
               R"([{"img":"web.icon.png","local":false,"title":"a","url":"www.Example.com/x?q=1 2"}])");
    auto page = makePage();
    page->show();
    QWebItem* tile = tiles(*page).first();
    QTest::mouseClick(tile, Qt::RightButton);
    EXPECT_TRUE(m_link.messages.isEmpty());
    // Press and release at different points; the release at (300, 300) lies outside the tile and
    // still has to open the site.
    QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(m_link.messages, QStringList{"url:www.Example.com/x?q=1 2"});
}

// Catches an add tile that does not open the dialog, or a dialog whose
// texts do not reach the list.
TEST_F(PreviewPageTest, AddTileOpensTheDialogAndAddsTheSite)
{
    testhttp::TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.setRoute("/favicon.ico", {200, solidPng(qRgb(1, 2, 3)).toStdString(), "image/png"});
    writeSites(1);
    auto page = makePage();
    // 800 by 612 matches the page's minimum size checked in PageStartsHiddenWithItsForm.
    page->resize(800, 612);
    page->show();
    QWebItem* add = tiles(*page).last();
    ASSERT_TRUE(add->url().isEmpty());

    const QString url = QString::fromStdString(server.url("/flash"));
    bool centred = false;
    // The helper runs the lambda on the modal dialog once it opens, then clicks its btnApply
    // button; answered() reports whether that happened.
    ModalHelper helper(ModalHelper::inspectThen(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QAddWebsiteDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            const QPoint expected = page->mapToGlobal(
                QPoint((page->width() - dialog->width()) / 2, (page->height() - dialog->height()) / 2));
            centred = dialog->pos() == expected;
            // Spaces around both texts check that the name and address are trimmed before the site
            // is added.
            dialog->findChild<QLineEdit*>(QStringLiteral("editName"))->setText(QStringLiteral("  新站  "));
            dialog->findChild<QLineEdit*>(QStringLiteral("editUrl"))->setText(QStringLiteral(" ") + url);
        },
        ModalHelper::click("btnApply")));
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(helper.answered());
    EXPECT_TRUE(centred);
    ASSERT_TRUE(waitForAdditions(*page));
    ASSERT_EQ(page->previews().count(), 2);
    EXPECT_EQ(jsonx::asQString(page->previews().at(1)["title"]), QStringLiteral("新站"));
    EXPECT_EQ(jsonx::asQString(page->previews().at(1)["url"]), url);
    EXPECT_EQ(cells(*page), (QMap<int, QString>{{0, "s0"}, {1, "新站"}, {2, "+"}}));
}

// Catches a long title that overflows its tile or gets a tooltip, and a
// short one that is cut.
TEST_F(PreviewPageTest, LongTitlesAreElidedWithoutTooltip)
{
    const QString longTitle = QStringLiteral("一个名字非常非常长的小游戏网站");
    writeBytes(itemsPath(),
               QStringLiteral(R"([{"title":"%1","url":"http://long/"},{"title":"短","url":"http://s/"}])")
                   .arg(longTitle)
                   .toUtf8());
    auto page = makePage();
    page->show();
    const QList<QWebItem*> all = tiles(*page);
    ASSERT_EQ(all.size(), 3);
    auto* longLabel = all.at(0)->findChild<QLabel*>(QStringLiteral("labelWebText"));
    auto* shortLabel = all.at(1)->findChild<QLabel*>(QStringLiteral("labelWebText"));
    ASSERT_NE(longLabel, nullptr);
    ASSERT_NE(shortLabel, nullptr);
    // An elided title ends in U+2026, the ellipsis, and its drawn width has to fit within 76
    // pixels.
    EXPECT_TRUE(longLabel->text().endsWith(QChar(0x2026))) << str(longLabel->text());
    EXPECT_LE(longLabel->fontMetrics().horizontalAdvance(longLabel->text()), 76);
    EXPECT_TRUE(longLabel->toolTip().isEmpty());
    // Neither the label nor the tile shows a tooltip with the full title.
    EXPECT_TRUE(all.at(0)->toolTip().isEmpty());
    EXPECT_EQ(shortLabel->text(), QStringLiteral("短"));
}

// Catches a damaged site list that empties the page without a word, or a
// word that comes again on the next start.
TEST_F(PreviewPageTest, DamagedSiteListIsToldOnceAndTheBuiltInSitesShow)
{
    // Cut-off JSON, which the page treats as a damaged list.
    writeBytes(itemsPath(), "[{\"title\":\"a\"");
    auto page = makePage();
    auto* notice = page->findChild<QLabel*>(QStringLiteral("labelText22"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(page.get()));
    const QString kept = QDir::toNativeSeparators(QPreviews::damagedPath());
    // The notice gives the path of the kept damaged copy with the platform's own separators.
    EXPECT_EQ(notice->text(), QStringLiteral("保存的网站列表已损坏，已另存为 %1，现显示默认网站").arg(kept));
    EXPECT_EQ(tiles(*page).size(), 8) << "the seven built-in sites and the add tile";
    page->show();
    // The colour is checked after show.
    EXPECT_EQ(notice->palette().color(QPalette::WindowText), QColor("#F78700"));

    // The second page, built over the same data folder, must not show the notice again but still
    // shows the built-in sites.
    page.reset();
    auto next = makePage();
    EXPECT_FALSE(next->findChild<QLabel*>(QStringLiteral("labelText22"))->isVisibleTo(next.get()));
    EXPECT_EQ(tiles(*next).size(), 8);
}

// Catches a damage notice that stays after the list was written again (it
// then tells of a list that is no longer there), or one that goes although
// the list could not be written.
TEST_F(PreviewPageTest, DamageNoticeGoesOnceTheListIsWritten)
{
    testhttp::TestHttpServer server;
    ASSERT_TRUE(server.start()) << server.errorString();
    server.setRoute("/favicon.ico", {404, "not here", "text/html"});
    const struct
    {
        const char* name;
        bool add;      // a site added through the page; else the first one removed
        bool writable; // items.json can be replaced
    } cases[] = {
        {"a site added", true, true},
        {"a site removed", false, true},
        {"a site removed, the list not written", false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        // Each case starts from a damaged list, so the page opens with the built-in sites and the
        // notice shown.
        writeBytes(itemsPath(), "[{\"title\":\"a\"");
        auto page = makePage();
        auto* notice = page->findChild<QLabel*>(QStringLiteral("labelText22"));
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(notice->isVisibleTo(page.get())) << c.name;
        if (!c.writable) {
            // A folder in its place: the new list cannot be renamed over it.
            ASSERT_TRUE(QFile::remove(itemsPath())) << c.name;
            // QFile::remove cannot delete a folder, which is why the case removes it recursively
            // at the end before the next SetUp.
            ASSERT_TRUE(QDir().mkpath(itemsPath())) << c.name;
        }
        if (c.add) {
            page->onApply(QStringLiteral("新站"), QString::fromStdString(server.url("/")));
            ASSERT_TRUE(waitForAdditions(*page)) << c.name;
        } else {
            page->onWebItemRemove(tiles(*page).first());
        }
        // Seven built-in sites plus the add tile make eight tiles; adding one gives 9 and removing
        // one gives 7.
        EXPECT_EQ(tiles(*page).size(), c.add ? 9 : 7) << c.name;
        // The notice goes only when the new list has been written; while a folder blocks
        // items.json it stays.
        EXPECT_EQ(notice->isVisibleTo(page.get()), !c.writable) << c.name;
        if (!c.writable) {
            ASSERT_TRUE(QDir(itemsPath()).removeRecursively()) << c.name;
        }
    }
}

// Catches a page built without the form's object names and geometry.
TEST_F(PreviewPageTest, PageStartsHiddenWithItsForm)
{
    writeSites(0);
    auto page = makePage();
    EXPECT_TRUE(page->isHidden());
    EXPECT_EQ(page->objectName(), QStringLiteral("QPreviewPage"));
    EXPECT_EQ(page->minimumSize(), QSize(800, 612));
    EXPECT_FALSE(page->styleSheet().isEmpty());
    auto* frame = page->findChild<QFrame*>(QStringLiteral("frame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry(), QRect(208, 143, 388, 420));
    // With no sites saved, the first and only tile is the add tile.
    QWebItem* add = tiles(*page).first();
    EXPECT_EQ(add->objectName(), QStringLiteral("frameWebItem"));
    EXPECT_EQ(add->size(), QSize(96, 90));
    auto* label = add->findChild<QLabel*>(QStringLiteral("labelWebText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("添加常用"));
}

// Catches pictures the pages name that the stand-in skin.bin does not hold,
// or holds in another size.
TEST(SkinPictures, PagesFindTheirPictures)
{
    // A plain test without the fixture, so the resource has to be registered here.
    ASSERT_TRUE(PreviewFixture::registerSkin());
    const struct
    {
        const char* name;
        QSize size;
    } pictures[] = {
        {"web.icon.png", {24, 24}},        {"web.icon1.png", {24, 24}},
        {"web.icon2.png", {24, 24}},       {"web.icon3.png", {24, 24}},
        {"web.icon4.png", {24, 24}},       {"web.icon5.png", {24, 24}},
        {"web.icon6.png", {24, 24}},       {"web.icon7.png", {24, 24}},
        {"web.icon8.png", {24, 24}},       {"label.image20.png", {12, 14}},
        {"btn.tab.close.1.png", {16, 16}}, {"btn.tab.close.2.png", {16, 16}},
        {"btn.tab.close.3.png", {16, 16}}, {"btn.close.1.png", {40, 28}},
        {"btn.close.2.png", {40, 28}},     {"btn.close.3.png", {40, 28}},
    };
    for (const auto& p : pictures) {
        // Each picture is loaded from the ":/image/" prefix in the resource; a missing name gives
        // a null image, and the size check catches a picture of the wrong size.
        const QImage image(QStringLiteral(":/image/") + QString::fromLatin1(p.name));
        EXPECT_FALSE(image.isNull()) << p.name;
        EXPECT_EQ(image.size(), p.size) << p.name;
    }
}

} // namespace
