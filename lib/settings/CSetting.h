#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// The read-write settings store of a deliverable: one INI file addressed by
// group and key ("group/key"). Vestra's is config.ini, Osmerin's cache.ini.
class CSetting
{
public:
    // Opens the store; a store opened earlier is closed after the new one is
    // in place. The file is created 0600 on the first write.
    static void init(const QString& path);
    static void refresh();
    static void release();

    // Without an open store every getter gives its default.
    static bool getBoolean(const QString& group, const QString& key, bool def);
    static float getFloat(const QString& group, const QString& key, float def);
    static qint64 getInt64(const QString& group, const QString& key, qint64 def);
    static int getInt(const QString& group, const QString& key, int def);
    static QString getString(const QString& group, const QString& key, QString def);
    static QStringList getStringList(const QString& group, const QString& key, const QStringList& def);
    // Ignored while no store is open.
    static void setValue(const QString& group, const QString& key, const QVariant& value);

    static bool isOpen();
    static QString path();

private:
    static std::unique_ptr<QSettings> m_settings;
};
