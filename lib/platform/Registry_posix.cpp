/*
 * Maps a registry key to one INI file below the machine root and opens it with QSettings. The view
 * picks the Registry32 or Registry64 folder; Registry64 is used only when View64 is asked for and
 * the machine counts as 64-bit, so Native always lands in Registry32.
 */
#include "Registry.h"

#include "MachineRoot.h"
#include "SystemInfo.h"

#include <QSettings>

namespace plat {

namespace {

QString viewFolder(RegistryView view)
{
    if (view == RegistryView::View64 && is64BitSystem()) {
        return QStringLiteral("Registry64");
    }
    return QStringLiteral("Registry32");
}

} // namespace

QString registryFilePath(const QString& key, RegistryView view)
{
    QString relative = key;
    relative.replace('\\', '/');
    // Example: HKEY_LOCAL_MACHINE\SOFTWARE\Macromedia becomes
    // HKEY_LOCAL_MACHINE/SOFTWARE/Macromedia; SkipEmptyParts drops doubled, leading or trailing
    // separators.
    const QStringList parts = relative.split('/', Qt::SkipEmptyParts);
    return machineRoot() + "/registry/" + viewFolder(view) + "/" + parts.join('/') + ".ini";
}

std::unique_ptr<QSettings> openRegistry(const QString& key, RegistryView view, QString* error)
{
    const QString path = registryFilePath(key, view);
    if (!staysInsideMachineRoot(path, error)) {
        return nullptr;
    }
    // QSettings makes the key's folders when it first writes the file.
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

} // namespace plat
