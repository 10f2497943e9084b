#include "CSetting.h"

#include <QFile>
#include <QFileInfo>

std::unique_ptr<QSettings> CSetting::m_settings;

namespace {

// The store may hold account values; it is created readable by its owner
// only. QSettings replaces the file through a save file that keeps the mode
// of the file it replaces, so creating it empty first is enough.
void createPrivateFile(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path)) {
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.close();
    }
}

} // namespace

void CSetting::init(const QString& path)
{
    auto next = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // The old store goes after the new one is in place; its destructor writes
    // what was set on it to its own file.
    m_settings.swap(next);
}

void CSetting::refresh()
{
    if (m_settings) {
        m_settings->sync();
    }
}

void CSetting::release()
{
    m_settings.reset();
}

bool CSetting::getBoolean(const QString& group, const QString& key, bool def)
{
    return m_settings ? m_settings->value(group + QLatin1Char('/') + key, def).toBool() : def;
}

float CSetting::getFloat(const QString& group, const QString& key, float def)
{
    return m_settings ? m_settings->value(group + QLatin1Char('/') + key, def).toFloat() : def;
}

qint64 CSetting::getInt64(const QString& group, const QString& key, qint64 def)
{
    return m_settings ? m_settings->value(group + QLatin1Char('/') + key, def).toLongLong() : def;
}

int CSetting::getInt(const QString& group, const QString& key, int def)
{
    return m_settings ? m_settings->value(group + QLatin1Char('/') + key, def).toInt() : def;
}

QString CSetting::getString(const QString& group, const QString& key, QString def)
{
    return m_settings ? m_settings->value(group + QLatin1Char('/') + key, def).toString() : def;
}

QStringList CSetting::getStringList(const QString& group, const QString& key, const QStringList& def)
{
    return m_settings ? m_settings->value(group + QLatin1Char('/') + key, def).toStringList() : def;
}

void CSetting::setValue(const QString& group, const QString& key, const QVariant& value)
{
    if (!m_settings) {
        return;
    }
    createPrivateFile(m_settings->fileName());
    m_settings->setValue(group + QLatin1Char('/') + key, value);
}

bool CSetting::isOpen()
{
    return m_settings != nullptr;
}

QString CSetting::path()
{
    return m_settings ? m_settings->fileName() : QString();
}
