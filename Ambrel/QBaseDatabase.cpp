/*
 * Wraps one named SQLite connection behind a reusable query guarded by a mutex. Every exec, query,
 * queryInt and update prepares its SQL in run() and binds the values by position. On failure,
 * recordFailure stores the query's error, or the connection's error when the query has none.
 * Opening the connection begins a transaction, and the destructor commits whatever is pending
 * before it closes. replaceIfDamaged asks damageOf why the file cannot serve, renames the file and
 * its SQLite companions to ".bad" names, and reopens through openConnection on a fresh file.
 * insert builds its text from names that pass isIdentifier and binds the values by name.
 */
#include "QBaseDatabase.h"

#include "logger.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <string>

namespace {

// SQLite's primary result codes for a file that is not a database at all and
// for one whose pages are malformed.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// The companions SQLite keeps beside a database file. A hot journal left
// beside a fresh file of the same name would be played back into it.
const char* const kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// The text is passed as an argument to a fixed "%s" wide format, so percent signs inside an error
// message are not read as format directives.
void logError(const QString& text)
{
    const std::wstring message = text.toStdWString();
    QLOG_ERROR(L"%s", message.c_str());
}

bool isDamageCode(const QSqlError& error)
{
    bool ok = false;
    // Extended result codes carry the primary code in their low byte, so masking with 0xFF maps an
    // extended corrupt code back to 11. A native code that is not numeric leaves ok false and
    // counts as no damage.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
    return ok && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

} // namespace

QBaseDatabase::QBaseDatabase(const QString& path, const QString& connectionName, QObject* parent)
    : QObject(parent)
{
    // A connection already registered under this name keeps its own file and path is ignored.
    // database(name, false) fetches it without opening it, and openConnection does the opening.
    if (QSqlDatabase::contains(connectionName)) {
        m_db = QSqlDatabase::database(connectionName, false);
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        m_db.setDatabaseName(path);
    }
    openConnection();
}

QBaseDatabase::~QBaseDatabase()
{
    // Commits the transaction begun at opening, or any later one still pending. The query is then
    // dropped so no statement is active when the connection closes.
    m_db.commit();
    m_query.reset();
    m_db.close();
}

void QBaseDatabase::openConnection()
{
    // A failed open is logged but not fatal: the transaction and query are still set up. Later
    // statements then fail without an error of their own, which recordFailure covers by reading
    // the connection's error.
    if (!m_db.isOpen() && !m_db.open()) {
        m_lastError = m_db.lastError();
        logError(m_lastError.text());
    }
    m_db.transaction();
    m_query = std::make_unique<QSqlQuery>(m_db);
}

QString QBaseDatabase::damageOf(const Schema& schema)
{
    QSqlQuery check(m_db);
    // When quick_check cannot run, this counts as damage only for the corrupt or not-a-database
    // codes. Any other failure returns empty and leaves the file in place.
    if (!check.exec(QStringLiteral("pragma quick_check"))) {
        return isDamageCode(check.lastError()) ? check.lastError().text() : QString();
    }
    // quick_check returns a single row "ok" when the file is sound; otherwise the first row
    // describing a problem becomes the reason.
    if (check.next()) {
        const QString verdict = check.value(0).toString();
        if (verdict != QLatin1String("ok")) {
            return verdict;
        }
    }
    for (auto table = schema.cbegin(); table != schema.cend(); ++table) {
        if (!isIdentifier(table.key())) {
            continue;
        }
        if (!check.exec(QStringLiteral("pragma table_info(%1)").arg(table.key()))) {
            continue;
        }
        QStringList present;
        while (check.next()) {
            // Column 1 of each table_info row holds the column's name.
            present.append(check.value(1).toString());
        }
        // No rows means the table does not exist yet, which is not damage.
        if (present.isEmpty()) {
            continue;
        }
        for (const QString& column : table.value()) {
            // Example: a schema of h_visit with [id, title], checked against a table holding only
            // id and url, returns "table h_visit has no column title". Letter case is ignored in
            // the comparison.
            if (!present.contains(column, Qt::CaseInsensitive)) {
                return QStringLiteral("table %1 has no column %2").arg(table.key(), column);
            }
        }
    }
    return QString();
}

bool QBaseDatabase::replaceIfDamaged(const Schema& schema)
{
    if (!m_db.isOpen()) {
        return false;
    }
    const QString damage = damageOf(schema);
    if (damage.isEmpty()) {
        return false;
    }

    const QString path = m_db.databaseName();
    const QString aside = path + QStringLiteral(".bad");
    // The query and the open transaction are dropped before closing so the file can be renamed. An
    // older .bad is removed first because QFile::rename does not overwrite an existing file.
    m_query.reset();
    m_db.rollback();
    m_db.close();
    QFile::remove(aside);
    const bool moved = QFile::rename(path, aside);
    if (moved) {
        logError(QStringLiteral("%1 is damaged (%2); moved aside to %3").arg(path, damage, aside));
        // Companion files move with the database so that no journal is played back into the fresh
        // file. Each gets the .bad name plus its suffix, e.g. history.db-wal becomes
        // history.db.bad-wal.
        for (const char* suffix : kCompanionSuffixes) {
            const QString companion = path + QLatin1String(suffix);
            if (QFileInfo::exists(companion)) {
                QFile::remove(aside + QLatin1String(suffix));
                QFile::rename(companion, aside + QLatin1String(suffix));
            }
        }
    } else {
        logError(QStringLiteral("%1 is damaged (%2) and cannot be moved aside").arg(path, damage));
    }
    // Reopens whether or not the move succeeded. After a failed rename this opens the same damaged
    // file again, and false is returned.
    openConnection();
    return moved;
}

bool QBaseDatabase::exec(const QString& sql)
{
    return exec(sql, QVariantList());
}

bool QBaseDatabase::exec(const QString& sql, const QVariant& value)
{
    return exec(sql, QVariantList{value});
}

bool QBaseDatabase::exec(const QString& sql, const QVariantList& values)
{
    // All statement methods share m_query, so the mutex serialises prepare, bind, execute and
    // reading across callers.
    QMutexLocker lock(&m_mutex);
    if (!run(sql, values)) {
        // exec and update record the error without logging it; query and queryInt also log it.
        recordFailure(false);
        return false;
    }
    return true;
}

bool QBaseDatabase::query(const QString& sql, QList<QVariantMap>& rows)
{
    return query(sql, QVariantList(), rows);
}

bool QBaseDatabase::query(const QString& sql, const QVariant& value, QList<QVariantMap>& rows)
{
    return query(sql, QVariantList{value}, rows);
}

bool QBaseDatabase::query(const QString& sql, const QVariantList& values, QList<QVariantMap>& rows)
{
    QMutexLocker lock(&m_mutex);
    if (!run(sql, values)) {
        recordFailure(true);
        return false;
    }
    // Field names are read once from the result's record, so every row map has the same keys. Rows
    // are appended to the caller's list and do not replace its contents.
    const QSqlRecord record = m_query->record();
    QStringList names;
    names.reserve(record.count());
    for (int i = 0; i < record.count(); ++i) {
        names.append(record.fieldName(i));
    }
    while (m_query->next()) {
        QVariantMap row;
        for (const QString& name : names) {
            row.insert(name, m_query->value(name));
        }
        rows.append(row);
    }
    return true;
}

int QBaseDatabase::queryInt(const QString& sql)
{
    return queryInt(sql, QVariantList());
}

int QBaseDatabase::queryInt(const QString& sql, const QVariant& value)
{
    return queryInt(sql, QVariantList{value});
}

int QBaseDatabase::queryInt(const QString& sql, const QVariantList& values)
{
    QMutexLocker lock(&m_mutex);
    if (!run(sql, values)) {
        recordFailure(true);
        return 0;
    }
    if (m_query->next()) {
        return m_query->value(0).toInt();
    }
    return 0;
}

bool QBaseDatabase::update(const QString& sql, const QVariantList& values, bool commit)
{
    QMutexLocker lock(&m_mutex);
    if (!run(sql, values)) {
        recordFailure(false);
        return false;
    }
    if (commit) {
        m_db.commit();
    }
    return true;
}

bool QBaseDatabase::insert(const QString& table, const QVariantMap& values, bool commit)
{
    QMutexLocker lock(&m_mutex);
    const QStringList keys = values.keys();
    if (!isIdentifier(table)) {
        logError(QStringLiteral("insert refused: table name %1 is not an identifier").arg(table));
        return false;
    }
    QStringList placeholders;
    placeholders.reserve(keys.size());
    for (const QString& key : keys) {
        if (!isIdentifier(key)) {
            logError(QStringLiteral("insert refused: column name %1 is not an identifier").arg(key));
            return false;
        }
        // Each key becomes a placeholder of its own name. Example: keys {title, url} for table t
        // give "insert into t(title,url) values(:title,:url)". QVariantMap yields its keys in
        // sorted order.
        placeholders.append(QLatin1Char(':') + key);
    }
    const QString sql = QStringLiteral("insert into %1(%2) values(%3)")
                            .arg(table, keys.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
    bool ran = m_query->prepare(sql);
    if (ran) {
        for (const QString& placeholder : placeholders) {
            // The placeholder without its leading colon is the map key whose value it binds.
            m_query->bindValue(placeholder, values.value(placeholder.mid(1)));
        }
        ran = m_query->exec();
    }
    if (commit) {
        m_db.commit();
    }
    return ran;
}

bool QBaseDatabase::commit()
{
    return m_db.commit();
}

bool QBaseDatabase::transaction()
{
    return m_db.transaction();
}

void QBaseDatabase::close()
{
    m_db.close();
}

bool QBaseDatabase::isOpen() const
{
    return m_db.isOpen();
}

QSqlDatabase& QBaseDatabase::database()
{
    return m_db;
}

const QSqlError& QBaseDatabase::lastError() const
{
    return m_lastError;
}

bool QBaseDatabase::isIdentifier(const QString& name)
{
    // \A and \z anchor the whole string, so "a b" or "t;x" fails. An empty name fails too, since a
    // leading letter or underscore is required.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    return pattern.match(name).hasMatch();
}

bool QBaseDatabase::run(const QString& sql, const QVariantList& values)
{
    // Values are bound positionally to ? placeholders, in list order, after each fresh prepare.
    if (!m_query->prepare(sql)) {
        return false;
    }
    for (const QVariant& value : values) {
        m_query->addBindValue(value);
    }
    return m_query->exec();
}

void QBaseDatabase::recordFailure(bool log)
{
    // A statement on a connection that never opened fails without an error of
    // its own; the connection's error says why.
    m_lastError = m_query->lastError();
    if (m_lastError.type() == QSqlError::NoError) {
        m_lastError = m_db.lastError();
    }
    if (log) {
        logError(m_lastError.text());
    }
}
