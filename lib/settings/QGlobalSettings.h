#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

// Process-wide, read-mostly settings from the INI files beside the programs
// (app.ini, core.dll, common.ini). Files are loaded into one map of groups;
// setters change the map in memory only. Every deliverable holds its own map.
class QGlobalSettings : public QObject
{
    Q_OBJECT

public:
    // The deliverable whose build this is; it decides the default of
    // getAppName(). The host sets it once at start-up.
    enum class Flavour { Vestra, Osmerin, Ambrel };
    static void setFlavour(Flavour flavour);
    static Flavour flavour();

    // Copies every key of every group of the INI file (UTF-8) into the map; a
    // later file wins. A missing file changes nothing. A value that holds a
    // comma comes back as the whole text, not as a list.
    static void load(const QString& path);

    static QVariant getValue(const QString& group, const QString& key, const QVariant& def);
    static bool getBool(const QString& group, const QString& key, bool def);
    static int getInt(const QString& group, const QString& key, int def);
    static uint getUInt(const QString& group, const QString& key, uint def);
    static qint64 getInt64(const QString& group, const QString& key, qint64 def);
    static float getFloat(const QString& group, const QString& key, float def);
    static QString getString(const QString& group, const QString& key, const QString& def);
    static void setValue(const QString& group, const QString& key, const QVariant& value);
    static QMap<QString, QVariant> getGroup(const QString& group);

    static QVariant getGlobalValue(const QString& key, const QVariant& def);
    static void setGlobalValue(const QString& key, const QVariant& value);

    static QString getAppId();
    static QString getDefaultLanguage();
    static QString getLanguage();
    static void setLanguage(const QString& lang);
    static QString getAppName();
    static QString getVersion();
    static QString getServiceName();
    static QString getServiceDesc();
    static QString getServicePath();

    static QString decryptValue(const QString& text, const char* key);
    static QString encryptValue(const QString& text, const char* key);
    static QString formatSize(double megabytes);
    static QString percentDecode(const QString& text);
    static QString percentEncode(const QString& text);
    // Removes the folder's tree; symbolic links are removed, never followed.
    // False when the folder does not exist or cannot be listed.
    static bool removeDir(const QString& path);

private:
    QGlobalSettings() = default;

    static QMap<QString, QMap<QString, QVariant>> m_groups;
    static Flavour m_flavour;
};
