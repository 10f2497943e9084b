#pragma once

#include "VestraExport.h"

#include <QtGlobal>

#include <functional>

// The pauses and the clock of the login dialogs, in one place so that tests
// can shorten them and move time on.
class VESTRA_EXPORT CLoginTiming
{
public:
    struct Pauses
    {
        int checkMs = 2000;      // asking the server whether a ticket has a token
        int scanPollMs = 500;    // reading the scan state of the invisible WeChat page
        int countdownMs = 1000;  // one step of the SMS countdown
        int acceptDelayMs = 500; // from a token to the accepted dialog
        // from a lost activation to the close of the login dialog
        int closeAfterDeactivateMs = 300000;
    };
    // Seconds since 1970.
    using Clock = std::function<qint64()>;

    static const Pauses& pauses();
    static void setPauses(const Pauses& pauses);
    static qint64 now();
    // An empty clock restores the system's.
    static void setClock(Clock clock);

private:
    CLoginTiming() = delete;
};
