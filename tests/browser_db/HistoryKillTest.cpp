// history.db survives the browser being killed (SIGKILL) while it writes:
// after each of 20 kills the file passes SQLite's integrity check, holds
// every row the writer had finished, at most the one in flight besides, and
// the next start keeps all of it.

#include "DbTestSupport.h"
#include "KillAfterLines.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <random>

namespace {

QString integrityOf(const QString& path)
{
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kill_check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("pragma integrity_check")) && query.next()) {
                result = query.value(0).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("kill_check"));
    return result;
}

TEST(HistoryKillTest, KilledWhileWritingLosesNothingFinishedAndDamagesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/history.db");
    // A fixed seed: the kill points differ from kill to kill but not from run to run.
    std::mt19937 random(28);
    std::uniform_int_distribution<int> rowsBeforeKill(1, 5);
    long next = 0;
    for (int kill = 0; kill < 20; ++kill) {
        const int wanted = rowsBeforeKill(random);
        const testenv::KilledRun run = testenv::killAfterLines(QStringLiteral(HISTORY_WRITER),
                                                               {dir.path(), QString::number(next)}, wanted);
        ASSERT_TRUE(run.started && run.ended);
        const QList<QByteArray>& lines = run.lines;
        ASSERT_GE(lines.size(), wanted) << "the writer ended early: " << run.standardError.toStdString();
        const long last = lines.last().toLong();
        ASSERT_EQ(last, next + lines.size() - 1);

        EXPECT_EQ(integrityOf(path), QStringLiteral("ok")) << "after kill " << kill;
        const int visits = dbtest::countInFile(path, QStringLiteral("select count(*) from h_visit"));
        // Every announced row is there; the one in flight may be too.
        EXPECT_GE(visits, last + 1) << "after kill " << kill;
        EXPECT_LE(visits, last + 2) << "after kill " << kill;
        EXPECT_EQ(dbtest::countInFile(path, QStringLiteral("select count(*) from h_visit where url = "
                                                           "'https://127.0.0.1/page/%1'")
                                                .arg(last)),
                  1);
        next = visits;
    }
    // The next start keeps what the kills left.
    const testenv::KilledRun run =
        testenv::killAfterLines(QStringLiteral(HISTORY_WRITER), {dir.path(), QString::number(next)}, 1);
    ASSERT_TRUE(run.started && run.ended);
    EXPECT_GE(dbtest::countInFile(path, QStringLiteral("select count(*) from h_visit")), next + 1);
    EXPECT_EQ(integrityOf(path), QStringLiteral("ok"));
}

} // namespace
