#include "PlayerInfo.h"

#include <QRegularExpression>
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
    // Only a text made wholly of dotted numbers is a version. The suffix
    // index of QVersionNumber::fromString cannot tell: Qt declares that
    // function pure, so optimised builds never read the out-parameter.
    static const QRegularExpression dotted(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+)*")));
    if (!dotted.match(version).hasMatch()) {
        return true;
    }
    const QVersionNumber number = QVersionNumber::fromString(version);
    return QVersionNumber::compare(number, QVersionNumber::fromString(QLatin1String(kFlashPlayerVersion))) <
           0;
}
