/*
 * Lazily creates the process's one history database as history.db in dataFolder(), on Qt's default
 * connection name. It checks the file with replaceIfDamaged against both tables' columns, then
 * creates any missing table. Favourites and visits share addRow, which inserts the title, URL,
 * icon and current time and then commits. Listing, membership and removal of favourites go through
 * the base class's bound queries.
 */
#include "QHistoryDatabase.h"

#include "QGlobal.h"

#include "DateUtil.h"

#include <QVariant>

std::unique_ptr<QHistoryDatabase> QHistoryDatabase::m_instance;
QString QHistoryDatabase::m_dataFolder;

QHistoryDatabase* QHistoryDatabase::instance()
{
    if (!m_instance) {
        m_instance.reset(new QHistoryDatabase(dataFolder() + QStringLiteral("/history.db")));
    }
    return m_instance.get();
}

void QHistoryDatabase::release()
{
    m_instance.reset();
}

void QHistoryDatabase::setDataFolder(const QString& folder)
{
    m_dataFolder = folder;
}

QString QHistoryDatabase::dataFolder()
{
    // An empty folder, including one never set, means the global data path.
    return m_dataFolder.isEmpty() ? QGlobal::dataPath() : m_dataFolder;
}

QHistoryDatabase::QHistoryDatabase(const QString& path)
    : QBaseDatabase(path, QStringLiteral("qt_sql_default_connection"), nullptr)
{
    // A table of an older or foreign shape would refuse every row written to
    // it, and "create table if not exists" keeps it as it is.
    const QStringList columns{QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("url"),
                              QStringLiteral("icon"), QStringLiteral("time")};
    // The check runs before the create statements, so a file moved aside is followed by fresh
    // tables in the new one.
    replaceIfDamaged({{QStringLiteral("h_collect"), columns}, {QStringLiteral("h_visit"), columns}});
    exec(QStringLiteral("create table if not exists h_collect(id integer not null primary key, "
                        "title varchar(255), url text, icon blob,time double)"));
    exec(QStringLiteral("create table if not exists h_visit(id integer not null primary key, "
                        "title varchar(255), url text, icon blob,time double)"));
}

QHistoryDatabase::~QHistoryDatabase() = default;

void QHistoryDatabase::addRow(const QString& table, const QString& url, const QString& title,
                              const QByteArray& icon)
{
    QVariantMap values;
    values.insert(QStringLiteral("title"), title);
    values.insert(QStringLiteral("url"), url);
    values.insert(QStringLiteral("icon"), icon);
    values.insert(QStringLiteral("time"), qint64(getCurrentTime()));
    // Inserts without a commit of its own; the commit() after it ends the transaction opened with
    // the connection, if that transaction is still open.
    insert(table, values, false);
    commit();
}

void QHistoryDatabase::addCollect(const QString& url, const QString& title, const QByteArray& icon)
{
    addRow(QStringLiteral("h_collect"), url, title, icon);
}

void QHistoryDatabase::addVisit(const QString& url, const QString& title, const QByteArray& icon)
{
    addRow(QStringLiteral("h_visit"), url, title, icon);
}

QList<QVariantMap> QHistoryDatabase::listCollect(int offset, int count)
{
    QList<QVariantMap> rows;
    // SQLite's "limit a,b" form takes the offset first, then the count. Offset 20 with count 20
    // gives rows 21 to 40 by descending time.
    if (!query(QStringLiteral("select * from h_collect order by time desc limit ?,?"),
               QVariantList{offset, count}, rows)) {
        rows.clear();
    }
    return rows;
}

bool QHistoryDatabase::isCollected(const QString& url)
{
    // queryInt returns 0 on failure, so an unreadable table reads as not collected.
    return queryInt(QStringLiteral("select count(*) from h_collect where url=?"), url) >= 1;
}

void QHistoryDatabase::removeCollect(const QString& url)
{
    update(QStringLiteral("delete from h_collect where url=?"), QVariantList{url}, true);
}
