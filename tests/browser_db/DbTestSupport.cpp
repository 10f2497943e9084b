/*
 * Helpers behind the database tests. Each file probe opens a private SQLite connection under a
 * fresh name, runs its work, then closes and removes that connection, so it sees only what the
 * file holds and leaves no named connection behind. HistoryFixture points QHistoryDatabase at a
 * new temporary folder for each test and releases the process-wide object and the default
 * connection at both ends. The remaining helpers write and read raw files, build PNG bytes, and
 * decode UTF-16LE log files.
 */
#include "DbTestSupport.h"

#include "QHistoryDatabase.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <vector>

namespace dbtest {

namespace {

// The atomic counter makes each probe's name distinct, for example dbtest_probe_0 and then
// dbtest_probe_1. A relaxed add is enough, since only uniqueness matters.
QString uniqueConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("dbtest_probe_%1").arg(counter.fetchAndAddRelaxed(1));
}

template <typename Fn> void withConnection(const QString& path, Fn fn)
{
    const QString name = uniqueConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            fn(db);
        } else {
            ADD_FAILURE() << "cannot open " << path.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

int countInFile(const QString& path, const QString& sql)
{
    // -1 is kept when the statement fails or returns no row, which keeps a failure apart from a
    // real count of 0.
    int result = -1;
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (query.exec(sql) && query.next()) {
            result = query.value(0).toInt();
        }
    });
    return result;
}

QStringList tablesInFile(const QString& path)
{
    QStringList tables;
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("select name from sqlite_master where type='table' order by name"))) {
            while (query.next()) {
                tables.append(query.value(0).toString());
            }
        }
    });
    return tables;
}

void createTableInFile(const QString& path, const QString& createSql)
{
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        // ASSERT_TRUE inside the lambda returns only from the lambda. The failure is still
        // recorded, and the connection is still closed and removed.
        ASSERT_TRUE(query.exec(createSql)) << createSql.toStdString();
    });
}


void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray pngBytes(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString logText(const QString& folder)
{
    QString text;
    // Only *.log files are read, sorted by name, so the text keeps a fixed order across files.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QByteArray bytes = readFile(folder + QLatin1Char('/') + name);
        // Strips the UTF-16LE byte-order mark so it does not appear as a character in the text.
        if (bytes.startsWith("\xFF\xFE")) {
            bytes.remove(0, 2);
        }
        // Two bytes make one UTF-16 unit. An odd trailing byte is dropped by the integer division.
        text += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    return text;
}

void HistoryFixture::SetUp()
{
    // Runs before the folder is set, so an object or connection left by an earlier test is not
    // reused.
    forget();
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    QHistoryDatabase::setDataFolder(m_dir->path());
}

void HistoryFixture::TearDown()
{
    forget();
    // An empty folder restores the default data folder, as DataFolderFollowsTheBrowsersUnlessTold
    // checks.
    QHistoryDatabase::setDataFolder(QString());
    m_dir.reset();
}

QString HistoryFixture::dbPath() const
{
    return m_dir->path() + QStringLiteral("/history.db");
}

void HistoryFixture::forget()
{
    QHistoryDatabase::release();
    // The name Qt uses for its default connection, dropped so the next open starts fresh.
    QSqlDatabase::removeDatabase(QStringLiteral("qt_sql_default_connection"));
}

void HistoryFixture::seedCollect(int count, qint64 base)
{
    // Interleave the rows so that their ids do not follow their times: the
    // order must come from the time column.
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) {
        order[i] = i;
    }
    // Odd indices move to the front in their own order. For a count of 5 the insertion order is 1,
    // 3, 0, 2, 4.
    std::stable_partition(order.begin(), order.end(), [](int i) { return i % 2 == 1; });
    QHistoryDatabase* db = QHistoryDatabase::instance();
    for (int i : order) {
        QVariantMap row;
        row.insert(QStringLiteral("title"), QStringLiteral("Page %1").arg(i));
        row.insert(QStringLiteral("url"), QStringLiteral("https://example.com/%1").arg(i));
        row.insert(QStringLiteral("icon"), QByteArray());
        row.insert(QStringLiteral("time"), base + i);
        // Rows are inserted without committing and committed once after the loop.
        ASSERT_TRUE(db->insert(QStringLiteral("h_collect"), row, false));
    }
    db->commit();
}

} // namespace dbtest
