/*
 * Static access to per-user values in an INI file whose path comes from CGlobal: either the copy
 * taken by init(), or CGlobal's current path when init() has not run. Every getter opens its own
 * QSettings on that path, reads "group/key" and converts the value. It returns the default when
 * there is no path or the stored text does not convert. setValue writes through a short-lived
 * QSettings and then narrows the file to owner-only access.
 */
#include "QGlobalUser.h"

#include "CGlobal.h"

#include <QFile>
#include <QSettings>

QString QGlobalUser::m_appDataPath;
QString QGlobalUser::m_configPath;
QString QGlobalUser::m_avatarPath;

namespace {

QVariant read(const QString& path, const QString& name, const QVariant& def)
{
    // Without any path QSettings would fall back to an organisation-wide store.
    if (path.isEmpty()) {
        return def;
    }
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(name, def);
}

} // namespace

QGlobalUser::QGlobalUser(QObject* parent) : QObject(parent) {}

QGlobalUser::~QGlobalUser() = default;

void QGlobalUser::init()
{
    m_appDataPath = CGlobal::getAppDataPath();
    m_configPath = CGlobal::getConfigPath();
    m_avatarPath = CGlobal::getAvatarPath();
}

QString QGlobalUser::configPath()
{
    // An empty copy (init() not yet run) means CGlobal is asked again on every call.
    return m_configPath.isEmpty() ? CGlobal::getConfigPath() : m_configPath;
}

bool QGlobalUser::getBoolean(const QString& group, const QString& key, bool def)
{
    return read(configPath(), group + QLatin1Char('/') + key, def).toBool();
}

float QGlobalUser::getFloat(const QString& group, const QString& key, float def)
{
    bool ok = false;
    // A stored text that is not a number, such as "abc", makes toFloat fail, and the default is
    // returned instead of 0.
    const float value = read(configPath(), group + QLatin1Char('/') + key, def).toFloat(&ok);
    return ok ? value : def;
}

qint64 QGlobalUser::getInt64(const QString& group, const QString& key, qint64 def)
{
    bool ok = false;
    // The conversion's ok flag decides here too: a missing key yields def (stored into the variant
    // and converted back), and a bad text also yields def.
    const qint64 value = read(configPath(), group + QLatin1Char('/') + key, def).toLongLong(&ok);
    return ok ? value : def;
}

int QGlobalUser::getInt(const QString& group, const QString& key, int def)
{
    bool ok = false;
    const int value = read(configPath(), group + QLatin1Char('/') + key, def).toInt(&ok);
    return ok ? value : def;
}

QString QGlobalUser::getString(const QString& group, const QString& key, QString def)
{
    return read(configPath(), group + QLatin1Char('/') + key, def).toString();
}

QVariant QGlobalUser::getValue(const QString& key, const QVariant& def)
{
    return read(configPath(), key, def);
}

void QGlobalUser::setValue(const QString& group, const QString& key, const QVariant& value)
{
    const QString path = configPath();
    if (path.isEmpty()) {
        return;
    }
    {
        // The settings object lives only in this scope, so its destructor flushes the value to
        // disk before the file's permissions are checked below.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(group + QLatin1Char('/') + key, value);
    }
    // The file may be created here before CSetting ever wrote it; it holds the
    // account's values, so it stays the user's own.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Any group or other bit, for example mode 0644, is replaced by 0600; a file already at 0600
    // is not touched.
    if (QFile::exists(path) && (QFile::permissions(path) & others)) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
}

const QString& QGlobalUser::getAppDataPath()
{
    return m_appDataPath;
}

const QString& QGlobalUser::getAvatarPath()
{
    return m_avatarPath;
}
