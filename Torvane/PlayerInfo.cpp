#include "PlayerInfo.h"

#include <QVersionNumber>

const char* const kFlashPlayerVersion = "34.0.0.242";
const char* const kMacromediaKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia";

QString playerGroupName(int kind)
{
    switch (kind) {
    case PlayerActiveX:
        return QStringLiteral("FlashPlayerActiveX");
    case PlayerPlugin:
        return QStringLiteral("FlashPlayerPlugin");
    case PlayerPepper:
        return QStringLiteral("FlashPlayerPepper");
    default:
        return QString();
    }
}

bool isPlayerVersionOutdated(const QString& version)
{
    int suffix = 0;
    const QVersionNumber number = QVersionNumber::fromString(version, &suffix);
    if (number.isNull() || suffix != version.size()) {
        return true;
    }
    return QVersionNumber::compare(number, QVersionNumber::fromString(QLatin1String(kFlashPlayerVersion))) <
           0;
}
