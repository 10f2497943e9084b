#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace plat {

// The registry views a Windows program can ask for. Native is the view the
// program's own process sees; the product is a 32-bit program, so on a 64-bit
// machine that is the 32-bit view (as QSettings::NativeFormat would be).
enum class RegistryView { Native, View32, View64 };

// The file that stores `key` (for example "HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia",
// '\\' or '/' between the parts) in `view`: one INI file per key and view under the
// machine root, registry/Registry32/<hive>/<path>.ini or registry/Registry64/...
// On a 32-bit machine there is only the 32-bit view, whatever is asked for.
QString registryFilePath(const QString& key, RegistryView view = RegistryView::Native);

// `key` opened like QSettings opens a registry key: subkeys are groups, values are
// values. Texts are stored as UTF-8. Writes reach the store on sync(); callers that
// must know whether they did check status() after it. Null, with the cause in
// `error`, when the key's file (or a folder on the way) leads out of the
// machine root through a link: the store never reads or writes outside it.
std::unique_ptr<QSettings> openRegistry(const QString& key, RegistryView view = RegistryView::Native,
                                        QString* error = nullptr);

} // namespace plat
