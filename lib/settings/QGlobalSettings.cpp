/*
 * Holds process-wide settings in one static map of group to key to value. load() fills the map
 * from INI files, and typed getters read it, each falling back to a default the caller passes.
 * load() reads each file with the standard INI reader; only for values that reader split into
 * lists does it take the raw text from a small parser of the same file. Named getters wrap fixed
 * group and key pairs with built-in defaults, and the language and app name chain through the
 * "global" and "default" groups. Helpers for encryption, size text, percent coding and folder
 * removal sit alongside.
 */
#include "QGlobalSettings.h"

#include "AesUtil.h"
#include "FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

// Group name to key to value. Every static getter and setter reads or writes this one map, and
// each load() merges into it.
QMap<QString, QMap<QString, QVariant>> QGlobalSettings::m_groups;
QGlobalSettings::Flavour QGlobalSettings::m_flavour = QGlobalSettings::Flavour::Vestra;

namespace {

// The INI reader turns an unquoted value with a comma into a list, which
// loses the text as the file has it. The raw text is taken from the file's
// own line instead: "[group]" headers and "key=value" lines, names with the
// reader's %XX escapes undone, the last line of a key winning as in the reader.
class RawIniText
{
public:
    explicit RawIniText(const QString& path) : m_path(path) {}

    QString value(const QString& group, const QString& key)
    {
        // Parsing is lazy and happens at most once, so a file is read a second time only when one
        // of its values came back as a list.
        if (!m_parsed) {
            parse();
        }
        return m_values.value(group).value(key);
    }

    bool contains(const QString& group, const QString& key)
    {
        if (!m_parsed) {
            parse();
        }
        return m_values.value(group).contains(key);
    }

private:
    static QString unescapeName(const QByteArray& name)
    {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(name.trimmed()));
    }

    // The reader ends a value at a ';' outside double quotes.
    static QByteArray withoutComment(const QByteArray& value)
    {
        bool quoted = false;
        for (int i = 0; i < value.size(); ++i) {
            if (value[i] == '"') {
                quoted = !quoted;
            } else if (value[i] == ';' && !quoted) {
                return value.left(i).trimmed();
            }
        }
        return value.trimmed();
    }

    void parse()
    {
        // Set before the file is opened, so a file that cannot be opened leaves an empty map and
        // is not retried on the next query.
        m_parsed = true;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        QString group;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.startsWith('[')) {
                const int close = line.indexOf(']');
                // A header without ']' takes the rest of the line as its name. Keys before any
                // header land in the group whose name is empty.
                group = unescapeName(close > 0 ? line.mid(1, close - 1) : line.mid(1));
                continue;
            }
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
                continue;
            }
            const int equals = line.indexOf('=');
            // Skips lines with no '=' (index -1) and lines that start with '=' (index 0), since
            // neither has a key.
            if (equals <= 0) {
                continue;
            }
            // A later line with the same group and key overwrites the earlier one. The value keeps
            // any quotes it has in the file.
            m_values[group][unescapeName(line.left(equals))] =
                QString::fromUtf8(withoutComment(line.mid(equals + 1)));
        }
    }

    QString m_path;
    bool m_parsed = false;
    QMap<QString, QMap<QString, QString>> m_values;
};

} // namespace

void QGlobalSettings::setFlavour(Flavour flavour)
{
    m_flavour = flavour;
}

QGlobalSettings::Flavour QGlobalSettings::flavour()
{
    return m_flavour;
}

void QGlobalSettings::load(const QString& path)
{
    // Returns before the map is touched, so settings from earlier loads stay as they were.
    if (!QFileInfo::exists(path)) {
        return;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    RawIniText raw(path);
    // Only keys inside the groups that childGroups() lists are walked.
    const QStringList groups = settings.childGroups();
    for (const QString& group : groups) {
        settings.beginGroup(group);
        const QStringList keys = settings.childKeys();
        for (const QString& key : keys) {
            QVariant value = settings.value(key);
            if (value.type() == QVariant::StringList) {
                // For example, hosts=a.com, b.com is read as the list a.com and b.com, and the raw
                // text "a.com, b.com" replaces it. If the raw parser has no such key, the list is
                // joined back as "a.com,b.com", losing the blank.
                value = raw.contains(group, key) ? raw.value(group, key)
                                                 : value.toStringList().join(QLatin1Char(','));
            }
            // Merges key by key, so keys of the same group from an earlier file that this file
            // lacks are kept.
            m_groups[group][key] = value;
        }
        settings.endGroup();
    }
}

QVariant QGlobalSettings::getValue(const QString& group, const QString& key, const QVariant& def)
{
    // constFind, unlike operator[], inserts no empty group for a name that is absent.
    const auto found = m_groups.constFind(group);
    if (found == m_groups.constEnd()) {
        return def;
    }
    const auto value = found->constFind(key);
    return value == found->constEnd() ? def : *value;
}

bool QGlobalSettings::getBool(const QString& group, const QString& key, bool def)
{
    return getValue(group, key, def).toBool();
}

int QGlobalSettings::getInt(const QString& group, const QString& key, int def)
{
    // The default travels inside the QVariant, so a missing key converts back to it. A present
    // value that does not convert, such as "abc", gives 0 rather than the default.
    return getValue(group, key, def).toInt();
}

uint QGlobalSettings::getUInt(const QString& group, const QString& key, uint def)
{
    return getValue(group, key, def).toUInt();
}

qint64 QGlobalSettings::getInt64(const QString& group, const QString& key, qint64 def)
{
    return getValue(group, key, def).toLongLong();
}

float QGlobalSettings::getFloat(const QString& group, const QString& key, float def)
{
    return getValue(group, key, def).toFloat();
}

QString QGlobalSettings::getString(const QString& group, const QString& key, const QString& def)
{
    return getValue(group, key, def).toString();
}

void QGlobalSettings::setValue(const QString& group, const QString& key, const QVariant& value)
{
    m_groups[group][key] = value;
}

QMap<QString, QVariant> QGlobalSettings::getGroup(const QString& group)
{
    // operator[] inserts an empty group when the name is absent and returns a copy of the group.
    return m_groups[group];
}

QVariant QGlobalSettings::getGlobalValue(const QString& key, const QVariant& def)
{
    return getValue(QStringLiteral("global"), key, def);
}

void QGlobalSettings::setGlobalValue(const QString& key, const QVariant& value)
{
    setValue(QStringLiteral("global"), key, value);
}

QString QGlobalSettings::getAppId()
{
    return getString(QStringLiteral("default"), QStringLiteral("app_id"), QStringLiteral("unknown"));
}

QString QGlobalSettings::getDefaultLanguage()
{
    return getString(QStringLiteral("default"), QStringLiteral("lang"), QStringLiteral("zh"));
}

QString QGlobalSettings::getLanguage()
{
    const QString lang = getGlobalValue(QStringLiteral("lang"), QString()).toString();
    // An empty or missing global "lang" falls back to "default"/"lang", and then to "zh".
    return lang.isEmpty() ? getDefaultLanguage() : lang;
}

void QGlobalSettings::setLanguage(const QString& lang)
{
    setGlobalValue(QStringLiteral("lang"), lang);
}

QString QGlobalSettings::getAppName()
{
    QString def;
    switch (m_flavour) {
    case Flavour::Osmerin:
        def = tr("Torvane");
        break;
    case Flavour::Ambrel:
        def = tr("Ambrel");
        break;
    case Flavour::Vestra:
        break;
    }
    // The key joins "name" and the current language, so "en" looks up name_en in group "app_name".
    // The default depends on the flavour and stays empty for the last case.
    const QString key = QStringLiteral("%1_%2").arg(QStringLiteral("name"), getLanguage());
    return getString(QStringLiteral("app_name"), key, def);
}

QString QGlobalSettings::getVersion()
{
    return getString(QStringLiteral("default"), QStringLiteral("version"), QStringLiteral("2.0.0.1"));
}

QString QGlobalSettings::getServiceName()
{
    return getString(QStringLiteral("service"), QStringLiteral("name"), QStringLiteral("AppService"));
}

QString QGlobalSettings::getServiceDesc()
{
    return getString(QStringLiteral("service"), QStringLiteral("desc"), QStringLiteral("App Service"));
}

QString QGlobalSettings::getServicePath()
{
    return getString(QStringLiteral("service"), QStringLiteral("path"), QStringLiteral("App.exe"));
}

QString QGlobalSettings::decryptValue(const QString& text, const char* key)
{
    // Empty text returns an empty string without calling the decrypt routine.
    if (text.isEmpty()) {
        return QString();
    }
    return QString::fromStdString(aesDecrypt(text.toStdString(), key));
}

QString QGlobalSettings::encryptValue(const QString& text, const char* key)
{
    return QString::fromStdString(aesEncrypt(text.toStdString(), key));
}

QString QGlobalSettings::formatSize(double megabytes)
{
    // Above 1024 the value is shown in G with two decimals, so 2048 gives "2.00G". Exactly 1024
    // stays "1024.00MB".
    if (megabytes > 1024) {
        return QStringLiteral("%1G").arg(megabytes / 1024, 0, 'f', 2);
    }
    return QStringLiteral("%1MB").arg(megabytes, 0, 'f', 2);
}

QString QGlobalSettings::percentDecode(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QString QGlobalSettings::percentEncode(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool QGlobalSettings::removeDir(const QString& path)
{
    // The path is converted with the platform's file-name encoding before it reaches the removal
    // routine.
    return plat::removeTree(QFile::encodeName(path).toStdString());
}
