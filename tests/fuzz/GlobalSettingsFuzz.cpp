// QGlobalSettings::load over arbitrary INI bytes, then every getter on what it kept.

#include "QGlobalSettings.h"

#include "FuzzSupport.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::scratchDir() + "/fuzz-settings.ini";
    // The file has the same name every run and is truncated, so load sees only this input.
    fuzz::writeBytes(path, std::string(reinterpret_cast<const char*>(data), size));
    const QString qpath = QString::fromStdString(path);
    QGlobalSettings::load(qpath);

    // Only these three groups are enumerated. Keys that load keeps under other group names are
    // never read back.
    for (const QString& group :
         {QStringLiteral("General"), QStringLiteral("app"), QStringLiteral("service")}) {
        const QMap<QString, QVariant> values = QGlobalSettings::getGroup(group);
        // Each key kept is read through every typed getter whatever its text. The results are
        // discarded, so the target only requires that these calls return.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            QGlobalSettings::getBool(group, it.key(), false);
            QGlobalSettings::getInt(group, it.key(), 0);
            QGlobalSettings::getUInt(group, it.key(), 0);
            QGlobalSettings::getInt64(group, it.key(), 0);
            QGlobalSettings::getFloat(group, it.key(), 0);
            const QString text = QGlobalSettings::getString(group, it.key(), QString());
            QGlobalSettings::percentDecode(text);
            // The key is fixed, so only the stored text varies between runs.
            QGlobalSettings::decryptValue(text, "0123456789abcdef");
        }
    }
    QGlobalSettings::getAppName();
    QGlobalSettings::getVersion();
    QGlobalSettings::getLanguage();
    return 0;
}
