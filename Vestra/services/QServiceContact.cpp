/*
 * Reads the three contact details from the settings group "service". Each getter falls back to a
 * built-in default when its setting is missing, and setContact() writes all three at once.
 */
#include "QServiceContact.h"

#include "QGlobalSettings.h"

namespace {

const char kGroup[] = "service";

QString contactValue(const char* key, const char* def)
{
    const QString value =
        QGlobalSettings::getString(QString::fromLatin1(kGroup), QString::fromLatin1(key), QString())
            .trimmed();
    // A setting that is empty or only whitespace also gives the default, and a set value comes
    // back trimmed.
    return value.isEmpty() ? QString::fromUtf8(def) : value;
}

} // namespace

QString QServiceContact::supportMail()
{
    return contactValue("support_mail", "support@torvane.net");
}

QString QServiceContact::servicePhone()
{
    return contactValue("service_phone", "telephone");
}

QString QServiceContact::serviceHours()
{
    return contactValue("service_hours", "9:00 - 18:30");
}

void QServiceContact::setContact(const QString& mail, const QString& phone, const QString& hours)
{
    const QString group = QString::fromLatin1(kGroup);
    // Values are stored untrimmed; an empty one reads back as the default.
    QGlobalSettings::setValue(group, QStringLiteral("support_mail"), mail);
    QGlobalSettings::setValue(group, QStringLiteral("service_phone"), phone);
    QGlobalSettings::setValue(group, QStringLiteral("service_hours"), hours);
}
