/*
 * Reads the machine-id file under a root and returns it lowercased when it is hex, else the first
 * by-id name without "-part"; empty when neither gives one.
 */
#include "DiskId.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace plat {

namespace {

QString below(const QString& root, const char* path)
{
    // An empty root means "/", and "fix" becomes "fix/".
    QString base = root.isEmpty() ? QStringLiteral("/") : root;
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base + QLatin1String(path);
}

} // namespace

QString diskIdentifier(const QString& root)
{
    QFile machineId(below(root, "etc/machine-id"));
    if (machineId.open(QIODevice::ReadOnly)) {
        // At most 256 bytes are read; trimming drops the trailing newline.
        const QString id = QString::fromLatin1(machineId.read(256)).trimmed();
        // An empty file or the systemd placeholder "uninitialized" names no machine.
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{16,}$"));
        if (hex.match(id).hasMatch()) {
            return id.toLower();
        }
    }
    QDir byId(below(root, "dev/disk/by-id"));
    const QStringList names =
        byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Sorted names keep the pick stable between runs.
        if (!name.contains(QLatin1String("-part"))) {
            return name;
        }
    }
    return QString();
}

} // namespace plat
