#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QSqlQuery;

// A small SQL layer over one named SQLite connection. Every statement goes
// through one reusable query under a mutex, with its values bound, never
// spliced into the text.
//
// The connection begins one transaction when it is opened; the first commit()
// ends it, and from then on SQLite commits every statement as it runs.
class QBaseDatabase : public QObject
{
    Q_OBJECT

public:
    // Takes the connection of that name when it exists (its database file
    // stays what it was), otherwise adds one for the file and opens it.
    QBaseDatabase(const QString& path, const QString& connectionName, QObject* parent = nullptr);
    ~QBaseDatabase() override;

    bool exec(const QString& sql);
    bool exec(const QString& sql, const QVariant& value);
    bool exec(const QString& sql, const QVariantList& values);

    // Appends one map (column name -> value) per row to rows.
    bool query(const QString& sql, QList<QVariantMap>& rows);
    bool query(const QString& sql, const QVariant& value, QList<QVariantMap>& rows);
    bool query(const QString& sql, const QVariantList& values, QList<QVariantMap>& rows);

    // The first column of the first row; 0 without a row or on failure.
    int queryInt(const QString& sql);
    int queryInt(const QString& sql, const QVariant& value);
    int queryInt(const QString& sql, const QVariantList& values);

    // Commits only when asked and the statement ran.
    bool update(const QString& sql, const QVariantList& values, bool commit);

    // Inserts one row whose columns are the map's keys. The table and the keys
    // become part of the statement's text, so only plain identifiers are
    // accepted; anything else is refused before the connection is touched.
    bool insert(const QString& table, const QVariantMap& values, bool commit);

    bool commit();
    bool transaction();
    void close();
    bool isOpen() const;

    QSqlDatabase& database();
    const QSqlError& lastError() const;

    static bool isIdentifier(const QString& name);

protected:
    // Table name -> the columns its rows are written and read with.
    using Schema = QMap<QString, QStringList>;

    // A file SQLite rejects as not a database or as malformed would make every
    // later statement fail for good, and so would a table of `schema` that
    // exists without one of its columns. Moves such a file (and its journal)
    // aside as "<file>.bad" and opens a new, empty one in its place, with the
    // transaction begun anew. Returns whether it replaced the file. A table
    // that does not exist yet is no damage: the caller creates it.
    bool replaceIfDamaged(const Schema& schema = Schema());

private:
    // Why the open file cannot serve (empty when it can).
    QString damageOf(const Schema& schema);
    bool run(const QString& sql, const QVariantList& values);
    void recordFailure(bool log);
    void openConnection();

    QSqlDatabase m_db;
    QSqlError m_lastError;
    QMutex m_mutex;
    std::unique_ptr<QSqlQuery> m_query;
};
