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

namespace {

// Digits and single dots only, starting and ending with a digit. Qt 5.15
// declares QVersionNumber::fromString pure, so an optimised build never reads
// the suffix index it writes: the whole text is checked here instead.
bool isDottedVersion(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    bool segmentStart = true;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (segmentStart) {
                return false;
            }
            segmentStart = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            segmentStart = false;
        } else {
            return false;
        }
    }
    return !segmentStart;
}

} // namespace

bool isPlayerVersionOutdated(const QString& version)
{
    if (!isDottedVersion(version)) {
        return true;
    }
    return QVersionNumber::compare(QVersionNumber::fromString(version),
                                   QVersionNumber::fromString(QLatin1String(kFlashPlayerVersion))) < 0;
}
