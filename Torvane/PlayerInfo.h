#pragma once

#include <QMap>
#include <QString>

// The three kinds of Flash Player that the repair tool checks and installs. The
// numbers are shared by the registration model, the repair's kind list and the
// install page's rows.
enum PlayerKind : int {
    PlayerActiveX = 1, // ActiveX control, registry group "FlashPlayerActiveX"
    PlayerPlugin = 2,  // NPAPI plug-in, "FlashPlayerPlugin"
    PlayerPepper = 3,  // PPAPI plug-in, "FlashPlayerPepper"
};

// The version the repair installs; registrations below it count as outdated.
extern const char* const kFlashPlayerVersion;

// The key under HKEY_LOCAL_MACHINE that holds the players' registrations.
extern const char* const kMacromediaKey;

// Registry group of a kind; empty for a number that is no kind.
QString playerGroupName(int kind);

// One Flash Player registration as read from the registry.
struct PlayerInfo
{
    QString name;       // registry group
    QString version;    // "Version"
    QString playerPath; // "PlayerPath"
    bool exists = false;
    bool outdated = false;
    int isMSR = 0;
    int isMSI = 0;
    int isPartner = 0;
    int isScriptDebugger = 0;
};

// Registrations by kind, ascending.
using PlayerInfos = QMap<int, PlayerInfo>;

// A version older than kFlashPlayerVersion, compared number by number. A text
// that is empty or no dotted version is outdated too: nothing says the player
// is current. (Joining the digits would rank 11.2.202.644 above 34.0.0.242.)
bool isPlayerVersionOutdated(const QString& version);
