#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// Per-user values in the shared config.ini ("user/nickname" and the like),
// read and written through a settings object of their own for every call, so
// each write is on disk when the call returns. Internal to Vestra.
class QGlobalUser : public QObject
{
    Q_OBJECT

public:
    explicit QGlobalUser(QObject* parent = nullptr);
    ~QGlobalUser() override;

    // Copies CGlobal's application-data folder, config.ini path and avatar
    // folder. Until it runs, the settings calls use CGlobal's current
    // config.ini path.
    static void init();

    static bool getBoolean(const QString& group, const QString& key, bool def);
    static float getFloat(const QString& group, const QString& key, float def);
    static qint64 getInt64(const QString& group, const QString& key, qint64 def);
    static int getInt(const QString& group, const QString& key, int def);
    static QString getString(const QString& group, const QString& key, QString def);
    // The key as given, without a group.
    static QVariant getValue(const QString& key, const QVariant& def);
    static void setValue(const QString& group, const QString& key, const QVariant& value);

    static const QString& getAppDataPath();
    static const QString& getAvatarPath();

private:
    static QString configPath();

    static QString m_appDataPath;
    static QString m_configPath;
    static QString m_avatarPath;
};
