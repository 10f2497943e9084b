// The SQL layer under history.db: bound values, the transaction rule, the
// refusal of spliced identifiers and what each operation does on failure.

#include "DbTestSupport.h"

#include "QBaseDatabase.h"

#include "logger.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using dbtest::countInFile;

// A file with the table t(a, b) already committed, and a QBaseDatabase on it
// under a connection name of its own.
class BaseDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.path() + "/base.db";
        m_name = QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
        dbtest::createTableInFile(m_path, "create table t(a, b)");
        m_db = std::make_unique<QBaseDatabase>(m_path, m_name);
    }

    void TearDown() override
    {
        m_db.reset();
        QSqlDatabase::removeDatabase(m_name);
    }

    int rowsInFile() const { return countInFile(m_path, "select count(*) from t"); }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_name;
    std::unique_ptr<QBaseDatabase> m_db;
};

TEST_F(BaseDatabaseTest, ValuesAreBoundNotSplicedIntoTheStatement)
{
    // Catches values pasted into the SQL text: quotes would break the
    // statement or run the rest as SQL.
    const QString hostile = "x'); drop table t; --";
    ASSERT_TRUE(m_db->exec("insert into t(a, b) values(?, ?)", QVariantList{hostile, 7}));
    QList<QVariantMap> rows;
    ASSERT_TRUE(m_db->query("select a, b from t where a=?", hostile, rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("a").toString(), hostile);
    EXPECT_EQ(rows[0].value("b").toInt(), 7);
}

TEST_F(BaseDatabaseTest, QueryIntWithoutRowIsZeroAndNoError)
{
    // Catches reading a value from an empty result (an invalid value) or
    // reporting an empty result as a failure.
    EXPECT_EQ(m_db->queryInt("select a from t where a=?", 42), 0);
    EXPECT_EQ(m_db->lastError().type(), QSqlError::NoError);
    ASSERT_TRUE(m_db->exec("insert into t(a) values(?)", 42));
    EXPECT_EQ(m_db->queryInt("select a from t where a=?", 42), 42);
}

TEST_F(BaseDatabaseTest, QueryAppendsRowsAsColumnMaps)
{
    // Catches a query that clears the caller's list or loses column names.
    ASSERT_TRUE(m_db->exec("insert into t(a, b) values(?, ?)", QVariantList{1, "one"}));
    QList<QVariantMap> rows{QVariantMap{{"kept", true}}};
    ASSERT_TRUE(m_db->query("select * from t", rows));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].value("kept").toBool());
    EXPECT_EQ(rows[1].keys(), (QStringList{"a", "b"}));
    EXPECT_EQ(rows[1].value("b").toString(), "one");
}

TEST_F(BaseDatabaseTest, FailedReadsRecordTheErrorAndKeepRows)
{
    QList<QVariantMap> rows{QVariantMap{{"kept", true}}};
    EXPECT_FALSE(m_db->query("select * from missing", rows));
    EXPECT_EQ(rows.size(), 1);
    EXPECT_NE(m_db->lastError().type(), QSqlError::NoError);
    EXPECT_EQ(m_db->queryInt("select a from missing"), 0);
    EXPECT_TRUE(m_db->lastError().text().contains("missing")) << m_db->lastError().text().toStdString();
}

struct UpdateCase
{
    const char* name;
    const char* sql;
    bool commit;
    bool ran;
    int rowsInFile; // what another connection sees afterwards
};

class UpdateCommitTest : public BaseDatabaseTest, public ::testing::WithParamInterface<UpdateCase>
{
};

TEST_P(UpdateCommitTest, CommitsOnlyWhenAskedAndTheStatementRan)
{
    // Catches a failed update that still commits the open transaction, and
    // an update that commits without being asked.
    const UpdateCase& c = GetParam();
    ASSERT_TRUE(m_db->insert("t", QVariantMap{{"a", 1}}, false));
    ASSERT_EQ(rowsInFile(), 0) << "the constructor's transaction holds the row";

    EXPECT_EQ(m_db->update(c.sql, QVariantList{2}, c.commit), c.ran);
    EXPECT_EQ(rowsInFile(), c.rowsInFile);
    EXPECT_EQ(m_db->lastError().type() != QSqlError::NoError, !c.ran);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCommitTest,
    ::testing::Values(UpdateCase{"RanAndCommitted", "update t set b=?", true, true, 1},
                      UpdateCase{"RanNotAsked", "update t set b=?", false, true, 0},
                      UpdateCase{"FailedAskedToCommit", "update missing set b=?", true, false, 0},
                      UpdateCase{"FailedNotAsked", "update missing set b=?", false, false, 0}),
    [](const ::testing::TestParamInfo<UpdateCase>& testInfo) { return std::string(testInfo.param.name); });

struct RefusedInsert
{
    const char* name;
    const char* table;
    const char* key;
};

class InsertIdentifierTest : public BaseDatabaseTest, public ::testing::WithParamInterface<RefusedInsert>
{
};

TEST_P(InsertIdentifierTest, RefusesNamesThatAreNotPlainIdentifiers)
{
    // Catches SQL spliced in through a table or column name: the statement is
    // refused before anything runs, so nothing is inserted or committed.
    const RefusedInsert& c = GetParam();
    ASSERT_TRUE(m_db->insert("t", QVariantMap{{"a", 1}}, false));
    QVariantMap values{{"b", 2}};
    values.insert(c.key, 3);
    EXPECT_FALSE(m_db->insert(c.table, values, true));
    EXPECT_EQ(m_db->queryInt("select count(*) from t"), 1);
    EXPECT_EQ(rowsInFile(), 0) << "a refused insert must not commit";
    EXPECT_EQ(m_db->lastError().type(), QSqlError::NoError);
}

INSTANTIATE_TEST_SUITE_P(Cases, InsertIdentifierTest,
                         ::testing::Values(RefusedInsert{"TableWithStatement", "t(a) values(9);--", "a"},
                                           RefusedInsert{"TableWithBlank", "t t2", "a"},
                                           RefusedInsert{"TableStartsWithDigit", "1t", "a"},
                                           RefusedInsert{"TableEmpty", "", "a"},
                                           RefusedInsert{"TableQuoted", "\"t\"", "a"},
                                           RefusedInsert{"KeyWithParenthesis", "t", "a) values(9);--"},
                                           RefusedInsert{"KeyWithHyphen", "t", "a-b"},
                                           RefusedInsert{"KeyNonAscii", "t", "\xC3\xA4"},
                                           RefusedInsert{"KeyWithLineFeed", "t", "a\n"}),
                         [](const ::testing::TestParamInfo<RefusedInsert>& testInfo) {
                             return std::string(testInfo.param.name);
                         });

TEST(BaseDatabaseIdentifier, AcceptsPlainIdentifiersOnly)
{
    for (const char* good : {"h_collect", "_x", "A1", "time"}) {
        EXPECT_TRUE(QBaseDatabase::isIdentifier(good)) << good;
    }
    for (const char* bad : {"", "9a", "a b", "a;", "a.b", "a\n", "\"a\""}) {
        EXPECT_FALSE(QBaseDatabase::isIdentifier(bad)) << bad;
    }
}

TEST_F(BaseDatabaseTest, InsertBuildsColumnsFromSortedKeysAndBindsByName)
{
    // Catches values bound to the wrong placeholder when the map's order is
    // not the order the keys were added in.
    ASSERT_TRUE(m_db->insert("t", QVariantMap{{"b", "second"}, {"a", "first"}}, true));
    QList<QVariantMap> rows;
    ASSERT_TRUE(m_db->query("select a, b from t", rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("a").toString(), "first");
    EXPECT_EQ(rows[0].value("b").toString(), "second");
    EXPECT_EQ(rowsInFile(), 1);
}

TEST_F(BaseDatabaseTest, FailedInsertKeepsLastErrorAndStillCommits)
{
    ASSERT_TRUE(m_db->insert("t", QVariantMap{{"a", 1}}, false));
    EXPECT_FALSE(m_db->insert("t", QVariantMap{{"nosuchcolumn", 1}}, true));
    EXPECT_EQ(m_db->lastError().type(), QSqlError::NoError);
    EXPECT_EQ(rowsInFile(), 1);
}

TEST_F(BaseDatabaseTest, OnlyTheFirstCommitEndsATransaction)
{
    // After the first commit SQLite commits every statement as it runs.
    ASSERT_TRUE(m_db->exec("insert into t(a) values(?)", 1));
    EXPECT_EQ(rowsInFile(), 0);
    EXPECT_TRUE(m_db->commit());
    EXPECT_EQ(rowsInFile(), 1);
    ASSERT_TRUE(m_db->exec("insert into t(a) values(?)", 2));
    EXPECT_EQ(rowsInFile(), 2);
    EXPECT_FALSE(m_db->commit());
}

TEST_F(BaseDatabaseTest, DestructorCommits)
{
    ASSERT_TRUE(m_db->exec("insert into t(a) values(?)", 1));
    m_db.reset();
    EXPECT_EQ(rowsInFile(), 1);
}

TEST_F(BaseDatabaseTest, SecondObjectReusesTheNamedConnection)
{
    // The connection keeps the file it was first given.
    m_db.reset();
    const QString otherPath = m_dir.path() + "/other.db";
    m_db = std::make_unique<QBaseDatabase>(otherPath, m_name);
    EXPECT_TRUE(m_db->isOpen());
    EXPECT_EQ(m_db->database().databaseName(), m_path);
    EXPECT_TRUE(m_db->exec("insert into t(a) values(?)", 1));
    EXPECT_FALSE(QFile::exists(otherPath));
}

TEST(BaseDatabaseOpen, UnopenableFileFailsQuietlyAndLogs)
{
    // Catches a crash or an exception on a file SQLite cannot open, and an
    // open failure that leaves no trace.
    QTemporaryDir dir;
    QTemporaryDir logDir;
    ASSERT_TRUE(dir.isValid() && logDir.isValid());
    const QString name = "unopenable";
    {
        qorv::logger log((logDir.path() + "/").toStdWString());
        QBaseDatabase db(dir.path(), name);
        EXPECT_FALSE(db.isOpen());
        EXPECT_NE(db.lastError().type(), QSqlError::NoError);
        QList<QVariantMap> rows;
        EXPECT_FALSE(db.exec("create table t(a)"));
        EXPECT_FALSE(db.query("select 1", rows));
        EXPECT_TRUE(rows.isEmpty());
        EXPECT_EQ(db.queryInt("select 1"), 0);
        EXPECT_FALSE(db.lastError().text().isEmpty());
        EXPECT_FALSE(db.update("delete from t", {}, true));
        EXPECT_FALSE(db.insert("t", QVariantMap{{"a", 1}}, true));
    }
    QSqlDatabase::removeDatabase(name);
    const QString text = dbtest::logText(logDir.path());
    EXPECT_TRUE(text.contains("QBaseDatabase")) << text.toStdString();
    EXPECT_TRUE(text.contains("unable to open database file")) << text.toStdString();
}

} // namespace
