// history.db: its tables, durability, favourites, paging and the files it
// cannot use.

#include "DbTestSupport.h"

#include "QGlobal.h"
#include "QHistoryDatabase.h"

#include "DateUtil.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

using dbtest::countInFile;
using dbtest::HistoryFixture;

// The url column of each row, kept in the rows' order so whole pages can be compared at once.
QStringList urlsOf(const QList<QVariantMap>& rows)
{
    QStringList urls;
    for (const QVariantMap& row : rows) {
        urls.append(row.value("url").toString());
    }
    return urls;
}

// Descending URLs starting at newest. For example, (44, 20) gives /44../25 and (4, 5) gives
// /4../0.
QStringList expectedUrls(int newest, int count)
{
    QStringList urls;
    for (int i = newest; i > newest - count; --i) {
        urls.append(QStringLiteral("https://example.com/%1").arg(i));
    }
    return urls;
}

using HistoryDatabaseTest = HistoryFixture;

// instance() creates the file and release() closes it before the private probes read it.
TEST_F(HistoryDatabaseTest, FirstOpenCreatesBothTablesInTheDataFolder)
{
    ASSERT_FALSE(QFile::exists(dbPath()));
    QHistoryDatabase::instance();
    QHistoryDatabase::release();
    // tablesInFile sorts by name, so the expected list is alphabetical, not in creation order.
    EXPECT_EQ(dbtest::tablesInFile(dbPath()), (QStringList{"h_collect", "h_visit"}));
    EXPECT_EQ(countInFile(dbPath(), "select count(*) from h_collect"), 0);
    // The columns the rest of the browser reads, in their order.
    EXPECT_EQ(countInFile(dbPath(), "select count(*) from pragma_table_info('h_collect') "
                                    "where name in ('id','title','url','icon','time')"),
              5);
}

TEST_F(HistoryDatabaseTest, ReopenKeepsRows)
{
    // Catches tables that are dropped or recreated on every start.
    QHistoryDatabase::instance()->addCollect("https://a.example/", "A", QByteArray());
    // Drops the object and its connection, so the next instance() opens the file anew and reads
    // its rows back.
    forget();
    EXPECT_TRUE(QHistoryDatabase::instance()->isCollected("https://a.example/"));
    EXPECT_EQ(QHistoryDatabase::instance()->listCollect(0, 20).size(), 1);
}

// countInFile uses a connection of its own, so each count shows that the add or remove was already
// committed to the file.
TEST_F(HistoryDatabaseTest, AnotherConnectionSeesAFavouriteRightAfterAddCollect)
{
    // Catches a favourite that stays in the open transaction and is lost when
    // the browser does not shut down cleanly.
    QHistoryDatabase* db = QHistoryDatabase::instance();
    db->addCollect("https://a.example/", "A", QByteArray());
    EXPECT_EQ(countInFile(dbPath(), "select count(*) from h_collect"), 1);
    db->addCollect("https://b.example/", "B", QByteArray());
    EXPECT_EQ(countInFile(dbPath(), "select count(*) from h_collect"), 2);
    db->removeCollect("https://a.example/");
    EXPECT_EQ(countInFile(dbPath(), "select count(*) from h_collect"), 1);
}

TEST_F(HistoryDatabaseTest, RowCarriesTitleUrlIconAndTime)
{
    const QByteArray icon = dbtest::pngBytes(16);
    // Non-ASCII text mixed with quotes, a semicolon and a comment marker must come back unchanged,
    // which needs bound values.
    const QString title = QString::fromUtf8("中文标题 ' \" ; --");
    const long long before = getCurrentTime();
    QHistoryDatabase::instance()->addCollect("https://a.example/x?q=1", title, icon);
    const long long after = getCurrentTime();
    const QList<QVariantMap> rows = QHistoryDatabase::instance()->listCollect(0, 20);
    ASSERT_EQ(rows.size(), 1);
    // QVariantMap keeps its keys sorted, so this lists all five columns in alphabetical order.
    EXPECT_EQ(rows[0].keys(), (QStringList{"icon", "id", "time", "title", "url"}));
    EXPECT_EQ(rows[0].value("title").toString(), title);
    EXPECT_EQ(rows[0].value("url").toString(), "https://a.example/x?q=1");
    EXPECT_EQ(rows[0].value("icon").toByteArray(), icon);
    const double time = rows[0].value("time").toDouble();
    EXPECT_GE(time, double(before));
    EXPECT_LE(time, double(after));
    // The stored time must equal its own integer part, that is, whole seconds between the before
    // and after readings.
    EXPECT_EQ(time, double(qint64(time))) << "whole seconds";
}

TEST_F(HistoryDatabaseTest, EmptyIconComesBackEmpty)
{
    QHistoryDatabase::instance()->addCollect("https://a.example/", "A", QByteArray());
    const QList<QVariantMap> rows = QHistoryDatabase::instance()->listCollect(0, 20);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].value("icon").toByteArray().isEmpty());
}

TEST_F(HistoryDatabaseTest, DuplicatesGiveTwoRowsAndRemoveDeletesBoth)
{
    QHistoryDatabase* db = QHistoryDatabase::instance();
    db->addCollect("https://a.example/", "A", QByteArray());
    db->addCollect("https://a.example/", "A again", QByteArray());
    db->addCollect("https://b.example/", "B", QByteArray());
    // Nothing makes url unique, so the second add is a second row rather than an update.
    EXPECT_EQ(db->queryInt("select count(*) from h_collect where url=?", QString("https://a.example/")), 2);
    EXPECT_TRUE(db->isCollected("https://a.example/"));
    db->removeCollect("https://a.example/");
    EXPECT_FALSE(db->isCollected("https://a.example/"));
    EXPECT_TRUE(db->isCollected("https://b.example/"));
    EXPECT_EQ(urlsOf(db->listCollect(0, 20)), QStringList{"https://b.example/"});
}

struct UrlCase
{
    const char* name;
    const char* asked;
    bool collected;
};

class UrlComparisonTest : public HistoryFixture, public ::testing::WithParamInterface<UrlCase>
{
};

TEST_P(UrlComparisonTest, ComparesUrlsExactly)
{
    // Catches a case-insensitive or normalising comparison, which would mark
    // or remove a different page.
    QHistoryDatabase* db = QHistoryDatabase::instance();
    db->addCollect("https://Example.com/Page", "Page", QByteArray());
    const UrlCase& c = GetParam();
    EXPECT_EQ(db->isCollected(c.asked), c.collected);
    // Only the exact URL matches, so the stored favourite survives every case except Same.
    db->removeCollect(c.asked);
    EXPECT_EQ(db->isCollected("https://Example.com/Page"), !c.collected);
}

// Wildcard asks with %, which would match under LIKE. False means the URL is compared for
// equality.
INSTANTIATE_TEST_SUITE_P(Cases, UrlComparisonTest,
                         ::testing::Values(UrlCase{"Same", "https://Example.com/Page", true},
                                           UrlCase{"LowerCase", "https://example.com/page", false},
                                           UrlCase{"TrailingSlash", "https://Example.com/Page/", false},
                                           UrlCase{"Prefix", "https://Example.com/Pag", false},
                                           UrlCase{"Wildcard", "https://Example.com/%", false},
                                           UrlCase{"Empty", "", false}),
                         [](const ::testing::TestParamInfo<UrlCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST_F(HistoryDatabaseTest, VisitsGoToTheirOwnTableOnly)
{
    // Catches visits written into the favourites (they would show in the
    // popup and mark the collect button) or left uncommitted.
    QHistoryDatabase* db = QHistoryDatabase::instance();
    db->addVisit("https://a.example/", "A", dbtest::pngBytes(16));
    EXPECT_FALSE(db->isCollected("https://a.example/"));
    EXPECT_TRUE(db->listCollect(0, 20).isEmpty());
    // Read through a private connection, which also shows that the visit was committed.
    EXPECT_EQ(
        countInFile(dbPath(), "select count(*) from h_visit where url='https://a.example/' and title='A'"),
        1);
    EXPECT_EQ(countInFile(dbPath(), "select count(*) from h_collect"), 0);
}

// Trace with 45 favourites: offset 0 gives /44../25, offset 20 gives /24../5, offset 40 gives the
// last 5 (/4../0), and offset 45 gives an empty page.
TEST_F(HistoryDatabaseTest, FavouritesPageTwentyAtATimeNewestFirst)
{
    // Catches paging by row number instead of time, swapped limit values and
    // overlapping or missing pages.
    seedCollect(45);
    QHistoryDatabase* db = QHistoryDatabase::instance();
    const struct
    {
        int offset;
        QStringList urls;
    } pages[] = {
        {0, expectedUrls(44, 20)},
        {20, expectedUrls(24, 20)},
        {40, expectedUrls(4, 5)},
        {45, {}},
    };
    for (const auto& page : pages) {
        EXPECT_EQ(urlsOf(db->listCollect(page.offset, 20)), page.urls) << "offset " << page.offset;
    }
}

TEST_F(HistoryDatabaseTest, LaterFavouriteComesFirst)
{
    QHistoryDatabase* db = QHistoryDatabase::instance();
    // Inserted directly with time 100, far before the current time that addCollect stores, so the
    // order must come from the time column.
    db->insert("h_collect", QVariantMap{{"url", "https://old.example/"}, {"time", 100}}, true);
    db->addCollect("https://new.example/", "New", QByteArray());
    EXPECT_EQ(urlsOf(db->listCollect(0, 20)), (QStringList{"https://new.example/", "https://old.example/"}));
}

struct UnopenableCase
{
    const char* name;
    // Makes the data folder unusable; returns the folder to use.
    QString (*prepare)(const QString& dir);
};

class UnopenableTest : public HistoryFixture, public ::testing::WithParamInterface<UnopenableCase>
{
};

// Covers a history.db that cannot be opened at all: reads come back empty, writes do nothing, no
// .bad copy is made, and the open failure appears in the log.
TEST_P(UnopenableTest, FavouritesAreEmptyAndNothingCrashes)
{
    // Catches a crash, an exception or a damaged-file recovery that would
    // move a folder aside, when history.db cannot be opened at all.
    const QString folder = GetParam().prepare(m_dir->path());
    // Replaces the folder the fixture set, before instance() first opens the file.
    QHistoryDatabase::setDataFolder(folder);
    QTemporaryDir logDir;
    {
        qorv::logger log((logDir.path() + "/").toStdWString());
        QHistoryDatabase* db = QHistoryDatabase::instance();
        EXPECT_FALSE(db->isOpen());
        EXPECT_TRUE(db->listCollect(0, 20).isEmpty());
        EXPECT_FALSE(db->isCollected("https://a.example/"));
        db->addCollect("https://a.example/", "A", QByteArray());
        db->addVisit("https://a.example/", "A", QByteArray());
        EXPECT_FALSE(db->isCollected("https://a.example/"));
        EXPECT_TRUE(db->listCollect(0, 20).isEmpty());
        db->removeCollect("https://a.example/");
        // Releases the object while the logger still exists, before the log files are read.
        forget();
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "/history.db.bad"));
    EXPECT_TRUE(dbtest::logText(logDir.path()).contains("unable to open database file"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenableTest,
                         ::testing::Values(UnopenableCase{"HistoryDbIsAFolder",
                                                          [](const QString& dir) {
                                                              QDir(dir).mkpath("history.db");
                                                              return dir;
                                                          }},
                                           UnopenableCase{
                                               "DataFolderMissing",
                                               [](const QString& dir) { return dir + "/missing/folder"; }}),
                         [](const ::testing::TestParamInfo<UnopenableCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

struct DamageCase
{
    const char* name;
    // Writes a damaged history.db at the path.
    void (*damage)(const QString& path);
};

// Bytes with no SQLite header at all.
void writeGarbage(const QString& path)
{
    dbtest::writeFile(path, QByteArray(8192, 'x'));
}

// 400 rows with 200-character titles make the file span several pages. Everything past the first
// 4096 bytes is then overwritten with a repeating byte pattern, which leaves the header intact but
// the later pages unreadable.
void writeDatabaseWithGarbagePages(const QString& path)
{
    // A genuine SQLite header and schema page, then pages that are not.
    dbtest::createTableInFile(path, "create table h_collect(id integer not null primary key, title "
                                    "varchar(255), url text, icon blob,time double)");
    {
        const QString name = "damage_writer";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            db.transaction();
            for (int i = 0; i < 400; ++i) {
                query.prepare("insert into h_collect(title, url) values(?, ?)");
                query.addBindValue(QString(200, QChar('t')));
                query.addBindValue(QString("https://example.com/%1").arg(i));
                ASSERT_TRUE(query.exec());
            }
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QByteArray bytes = dbtest::readFile(path);
    // Checks that the file reaches beyond three 4096-byte blocks before its tail is overwritten.
    ASSERT_GT(bytes.size(), 3 * 4096);
    for (int i = 4096; i < bytes.size(); ++i) {
        bytes[i] = char((i * 7) & 0xFF);
    }
    dbtest::writeFile(path, bytes);
}

// A valid database whose h_collect table lacks the time column.
void writeCollectWithoutTime(const QString& path)
{
    dbtest::createTableInFile(path, "create table h_collect(id integer not null primary key, title "
                                    "varchar(255), url text, icon blob)");
}

// A valid database whose h_visit table lacks the url column.
void writeVisitWithoutUrl(const QString& path)
{
    dbtest::createTableInFile(path, "create table h_visit(id integer not null primary key, title "
                                    "varchar(255), icon blob, time double)");
}

class DamagedFileTest : public HistoryFixture, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(DamagedFileTest, MovedAsideAndReplacedByAnEmptyDatabase)
{
    // Catches a damaged history.db that makes every later favourite fail (a
    // table without its columns among them), and a recovery that throws the
    // user's file away instead of keeping it.
    GetParam().damage(dbPath());
    // The damaged bytes are read before the open, so they can be compared with the .bad copy
    // afterwards.
    const QByteArray original = dbtest::readFile(dbPath());
    // An empty journal beside the file checks that it is moved aside together with the database.
    dbtest::writeFile(dbPath() + "-journal", QByteArray());
    QTemporaryDir logDir;
    {
        qorv::logger log((logDir.path() + "/").toStdWString());
        QHistoryDatabase* db = QHistoryDatabase::instance();
        EXPECT_TRUE(db->isOpen());
        EXPECT_TRUE(db->listCollect(0, 20).isEmpty());
        db->addCollect("https://a.example/", "A", QByteArray());
        EXPECT_TRUE(db->isCollected("https://a.example/"));
        forget();
    }
    EXPECT_EQ(dbtest::readFile(dbPath() + ".bad"), original);
    EXPECT_TRUE(QFileInfo::exists(dbPath() + ".bad-journal"));
    EXPECT_EQ(dbtest::tablesInFile(dbPath()), (QStringList{"h_collect", "h_visit"}));
    // The new file holds exactly the favourite added after recovery.
    EXPECT_EQ(countInFile(dbPath(), "select count(*) from h_collect"), 1);
    EXPECT_TRUE(dbtest::logText(logDir.path()).contains("history.db.bad"));
}

// Four kinds of damage: not a database, unreadable pages, and two tables that each lack a column.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFileTest,
                         ::testing::Values(DamageCase{"NotADatabase", writeGarbage},
                                           DamageCase{"MalformedPages", writeDatabaseWithGarbagePages},
                                           DamageCase{"CollectLacksTime", writeCollectWithoutTime},
                                           DamageCase{"VisitLacksUrl", writeVisitWithoutUrl}),
                         [](const ::testing::TestParamInfo<DamageCase>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

// Reopening a sound file must keep it in place along with its rows.
TEST_F(HistoryDatabaseTest, HealthyFileIsNotMovedAside)
{
    QHistoryDatabase::instance()->addCollect("https://a.example/", "A", QByteArray());
    forget();
    QHistoryDatabase::instance();
    EXPECT_FALSE(QFileInfo::exists(dbPath() + ".bad"));
    EXPECT_TRUE(QHistoryDatabase::instance()->isCollected("https://a.example/"));
}

TEST_F(HistoryDatabaseTest, EmptyFileIsADatabaseNotDamage)
{
    // SQLite treats a zero-length file as an empty database.
    dbtest::writeFile(dbPath(), QByteArray());
    QHistoryDatabase::instance()->addCollect("https://a.example/", "A", QByteArray());
    EXPECT_FALSE(QFileInfo::exists(dbPath() + ".bad"));
    EXPECT_EQ(countInFile(dbPath(), "select count(*) from h_collect"), 1);
}

// An empty folder falls back to QGlobal::dataPath(), while a set folder is returned as given.
TEST_F(HistoryDatabaseTest, DataFolderFollowsTheBrowsersUnlessTold)
{
    QHistoryDatabase::setDataFolder(QString());
    EXPECT_EQ(QHistoryDatabase::dataFolder(), QGlobal::dataPath());
    QHistoryDatabase::setDataFolder(m_dir->path());
    EXPECT_EQ(QHistoryDatabase::dataFolder(), m_dir->path());
}

} // namespace
