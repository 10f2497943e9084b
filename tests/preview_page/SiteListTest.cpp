#include "PreviewFixture.h"

#include "QGlobal.h"
#include "QPreviews.h"
#include "QWebItem.h"

#include "JsonUtil.h"

#include <QDir>
#include <QFile>

namespace {

using SiteListTest = PreviewFixture;

Json::Value site(const QString& title, const QString& url)
{
    Json::Value item;
    jsonx::member(item, QStringLiteral("title")) = jsonx::fromQString(title);
    jsonx::member(item, QStringLiteral("url")) = jsonx::fromQString(url);
    jsonx::member(item, QStringLiteral("img")) = "web.icon.png";
    jsonx::member(item, QStringLiteral("local")) = false;
    return item;
}

QStringList titles(const QPreviews& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i) {
        out.append(QPreviews::titleOf(list.at(i)));
    }
    return out;
}

// Catches a first start that shows no sites, writes the defaults in another
// form than the list's own writer, or names other pictures.
TEST_F(SiteListTest, FirstStartCopiesTheDefaultList)
{
    ASSERT_FALSE(QFile::exists(itemsPath()));
    QPreviews list;
    ASSERT_TRUE(QFile::exists(itemsPath()));
    QFile resource(QStringLiteral(":/items.json"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray defaults = resource.readAll();
    EXPECT_EQ(readBytes(itemsPath()), defaults);

    Json::Value root;
    ASSERT_TRUE(jsonx::parse(defaults, root));
    EXPECT_EQ(jsonx::toBytes(root), defaults) << "the default list is stored as the writer writes it";

    ASSERT_EQ(list.count(), 7);
    const char* pictures[] = {"web.icon7.png", "web.icon3.png", "web.icon4.png", "web.icon8.png",
                              "web.icon2.png", "web.icon6.png", "web.icon5.png"};
    QStringList seen;
    for (int i = 0; i < list.count(); ++i) {
        const Json::Value& item = list.at(i);
        EXPECT_EQ(jsonx::asQString(item["img"]), QString::fromLatin1(pictures[i])) << i;
        EXPECT_TRUE(item["local"].isBool() && !item["local"].asBool()) << i;
        const QString url = jsonx::asQString(item["url"]);
        EXPECT_TRUE(url.startsWith(QStringLiteral("http://")) || url.startsWith(QStringLiteral("https://")))
            << i;
        EXPECT_FALSE(QPreviews::titleOf(item).isEmpty()) << i;
        seen.append(QPreviews::titleOf(item));
    }
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 7);
}

// Catches an addition under an existing title that keeps both records or
// keeps the old place, and titles compared without regard to case.
TEST_F(SiteListTest, AddReplacesTheSameTitleAndMovesItToTheEnd)
{
    writeSites(3);
    QPreviews list;
    list.add(site(QStringLiteral("s1"), QStringLiteral("http://new.example/")));
    EXPECT_EQ(titles(list), (QStringList{"s0", "s2", "s1"}));
    EXPECT_EQ(jsonx::asQString(list.at(2)["url"]), QStringLiteral("http://new.example/"));
    list.add(site(QStringLiteral("S0"), QStringLiteral("http://upper.example/")));
    EXPECT_EQ(titles(list), (QStringList{"s0", "s2", "s1", "S0"}));

    const QByteArray written = readBytes(itemsPath());
    EXPECT_TRUE(written.endsWith("}]\n"));
    EXPECT_EQ(written.count('\n'), 1) << "one compact line";
    QPreviews reloaded;
    EXPECT_EQ(titles(reloaded), titles(list));
}

// Catches changes that write the file although nothing changed: a record
// without a title, a title that is not in the list.
TEST_F(SiteListTest, NoChangeWritesNothing)
{
    writeSites(2);
    QPreviews list;
    ASSERT_TRUE(QFile::remove(itemsPath()));

    Json::Value untitled = site(QString(), QStringLiteral("http://x.example/"));
    list.add(untitled);
    Json::Value numberTitle = site(QString(), QStringLiteral("http://y.example/"));
    numberTitle["title"] = 7;
    list.add(numberTitle);
    list.remove(QStringLiteral("unknown"));
    list.remove(QStringLiteral("S0"));
    EXPECT_FALSE(QFile::exists(itemsPath()));
    EXPECT_EQ(list.count(), 2);

    list.remove(QStringLiteral("s0"));
    EXPECT_TRUE(QFile::exists(itemsPath()));
    EXPECT_EQ(titles(QPreviews()), QStringList{"s1"});
}

// Catches a save that rebuilds records from the four known keys and so drops
// what the user added by hand.
TEST_F(SiteListTest, UnknownKeysSurviveASave)
{
    writeBytes(
        itemsPath(),
        R"([{"img":"a.ico","local":true,"note":{"by":"hand"},"order":3,"title":"a","url":"http://a/"}])");
    QPreviews list;
    list.add(site(QStringLiteral("b"), QStringLiteral("http://b/")));
    EXPECT_EQ(
        readBytes(itemsPath()),
        QByteArray(
            R"([{"img":"a.ico","local":true,"note":{"by":"hand"},"order":3,"title":"a","url":"http://a/"},)"
            R"({"img":"web.icon.png","local":false,"title":"b","url":"http://b/"}])"
            "\n"));
}

// Catches damaged lists that crash the tool, load half (the first of two
// lists), empty the page (built-in sites included), are overwritten before a
// copy of them was kept, or are reported again on the next start.
TEST_F(SiteListTest, DamagedFilesAreKeptAndTheBuiltInListTakesOver)
{
    const struct
    {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty file", ""},
        {"not JSON", "this is not json"},
        {"cut short", R"([{"title":"a","url":"http://a/")"},
        {"an object", R"({"title":"a"})"},
        {"a string", R"("sites")"},
        {"a number", "42"},
        {"numbers in the array", "[1,2]"},
        {"one element not an object", R"([{"title":"a"},"b"])"},
        {"a null element", R"([null])"},
        {"an array element", R"([[{"title":"a"}]])"},
        {"a second list after the first", "[{\"title\":\"a\"}]\n[{\"title\":\"b\"}]\n"},
        {"text after the list", R"([{"title":"a"}] and more)"},
        {"a zero byte and text after the list", QByteArray(R"([{"title":"a"}])") + '\0' + "[]"},
    };
    QFile resource(QStringLiteral(":/items.json"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray defaults = resource.readAll();
    QFile::remove(itemsPath());
    const QStringList builtIn = titles(QPreviews());
    ASSERT_EQ(builtIn.size(), 7);
    for (const auto& c : cases) {
        QFile::remove(QPreviews::damagedPath());
        writeBytes(itemsPath(), c.content);
        QPreviews list;
        EXPECT_TRUE(list.wasDamaged()) << c.name;
        EXPECT_TRUE(list.keptAside()) << c.name;
        EXPECT_EQ(titles(list), builtIn) << c.name;
        EXPECT_EQ(readBytes(QPreviews::damagedPath()), c.content) << c.name;
        EXPECT_EQ(readBytes(itemsPath()), defaults) << c.name << ": written as on a first start";

        QPreviews next;
        EXPECT_FALSE(next.wasDamaged()) << c.name << ": said once";
        next.add(site(QStringLiteral("fresh"), QStringLiteral("http://fresh/")));
        EXPECT_EQ(titles(QPreviews()), builtIn + QStringList{"fresh"}) << c.name;
        EXPECT_EQ(readBytes(QPreviews::damagedPath()), c.content) << c.name;
    }
}

// Catches a damaged list overwritten with the built-in one while no copy of
// it could be kept: the file stays as it was until the first change.
TEST_F(SiteListTest, DamagedFileThatCannotBeKeptIsLeftAlone)
{
    const QByteArray damaged = "this is not json";
    writeBytes(itemsPath(), damaged);
    // A folder where the copy belongs: it cannot be written.
    QFile::remove(QPreviews::damagedPath());
    ASSERT_TRUE(QDir().mkpath(QPreviews::damagedPath()));
    QPreviews list;
    EXPECT_TRUE(list.wasDamaged());
    EXPECT_FALSE(list.keptAside());
    EXPECT_EQ(list.count(), 7) << "the page still shows the built-in sites";
    EXPECT_EQ(readBytes(itemsPath()), damaged);
    ASSERT_TRUE(QDir(QPreviews::damagedPath()).removeRecursively());
}

// Catches fields read as whatever they hold: a title that is a number,
// an object or an array, an "img" that leaves the icon folder, a "local"
// that is a text.
TEST_F(SiteListTest, FieldsAreReadOnlyWithTheirType)
{
    writeBytes(itemsPath(), R"([{"title":5,"url":"http://five/"},{"title":{"a":1}},{"title":["x"]},)"
                            R"({"title":null},{"title":"ok","url":7}])");
    QPreviews list;
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(titles(list), (QStringList{"", "", "", "", "ok"}));
    QWebItem tile(list.at(4));
    EXPECT_EQ(tile.title(), QStringLiteral("ok"));
    EXPECT_EQ(tile.url(), QString());

    const QString img = QGlobal::imgPath();
    const struct
    {
        const char* json;
        QString picture;
    } pictures[] = {
        {R"({"img":"a.ico","local":true})", img + QStringLiteral("/a.ico")},
        {R"({"img":"web.icon2.png","local":false})", QStringLiteral(":/image/web.icon2.png")},
        {R"({"img":"web.icon2.png"})", QStringLiteral(":/image/web.icon2.png")},
        {R"({"img":"a.ico","local":"true"})", QStringLiteral(":/image/a.ico")},
        {R"({"img":"../cache.ini","local":true})", QString()},
        {R"({"img":"..","local":true})", QString()},
        {R"({"img":"/etc/passwd","local":true})", QString()},
        {R"({"img":"sub/a.ico","local":false})", QString()},
        {R"({"img":"a\\b.ico","local":true})", QString()},
        {R"({"img":"","local":true})", QString()},
        {R"({"img":5,"local":true})", QString()},
        {R"({"local":true})", QString()},
    };
    for (const auto& c : pictures) {
        Json::Value item;
        ASSERT_TRUE(jsonx::parse(QByteArray(c.json), item)) << c.json;
        EXPECT_EQ(QWebItem::picturePath(item), c.picture) << c.json;
    }
}

} // namespace
