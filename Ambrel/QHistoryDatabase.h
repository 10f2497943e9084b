#pragma once

#include "QBaseDatabase.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

// The browser's history.db in the per-user data folder: favourites in
// h_collect and visited pages in h_visit, both of one shape (id, title, url,
// icon as PNG bytes, time in seconds since 1970). One object per process,
// used from the Qt main thread only.
class QHistoryDatabase : public QBaseDatabase
{
    Q_OBJECT

public:
    // Creates the object on first use, with history.db in the data folder.
    static QHistoryDatabase* instance();
    static void release();

    // The folder that holds history.db; the browser's data folder unless the
    // host names another before the first instance(). The connection outlives
    // release(), so a later object keeps the file it first opened.
    static void setDataFolder(const QString& folder);
    static QString dataFolder();

    void addCollect(const QString& url, const QString& title, const QByteArray& icon);
    // One page of favourites, newest first; empty on failure.
    QList<QVariantMap> listCollect(int offset, int count);
    // Compares the URL exactly: letter case and a trailing slash count.
    bool isCollected(const QString& url);
    // Removes every favourite row with that URL.
    void removeCollect(const QString& url);
    void addVisit(const QString& url, const QString& title, const QByteArray& icon);

    ~QHistoryDatabase() override;

private:
    explicit QHistoryDatabase(const QString& path);
    void addRow(const QString& table, const QString& url, const QString& title, const QByteArray& icon);

    static std::unique_ptr<QHistoryDatabase> m_instance;
    static QString m_dataFolder;
};
