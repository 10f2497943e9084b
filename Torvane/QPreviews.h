#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <json/json.h>

// The site list of the preview page, kept in items.json in the data folder:
// a JSON array of records {"title", "url", "img", "local"}, in file order,
// one record per title. The default list comes from ":/items.json" when the
// file does not exist yet, and when it is damaged (it is then kept as
// items.json.bad first). Every change rewrites the whole file.
class QPreviews : public QObject
{
    Q_OBJECT

public:
    explicit QPreviews(QObject* parent = nullptr);
    ~QPreviews() override;

    int count() const;
    // 0 <= i < count().
    const Json::Value& at(int i) const;

    // Adds the record at the end, replacing one of the same title first. A
    // record without a title is not added.
    void add(const Json::Value& item);
    // Removes the first record of that title; nothing is written when there
    // is none.
    void remove(const QString& title);
    // Writes the whole list; false when the file could not be replaced (the
    // old one then stays as it was). Once written, the list is no longer the
    // damaged one (wasDamaged()).
    bool save();

    // "<data folder>/items.json"
    static QString filePath();
    // Where a damaged list is kept before it is overwritten.
    static QString damagedPath();
    // The title of a record: its "title" when that is a string, else "".
    static QString titleOf(const Json::Value& item);

    // The saved list was damaged at start and has not been written since,
    // so the list holds the built-in sites; keptAside(): a copy of it is at
    // damagedPath().
    bool wasDamaged() const { return m_damaged; }
    bool keptAside() const { return m_keptAside; }

signals:
    // save() wrote the list.
    void saved();

private:
    void load();
    static bool copyResourceFile(const QString& from, const QString& to);

    QStringList m_titles;
    QList<Json::Value> m_items;
    bool m_damaged = false;
    bool m_keptAside = false;
};
