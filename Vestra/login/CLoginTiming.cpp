/*
 * Holds the process-wide login pauses and clock in function-local statics that are created on
 * first use. now() asks the installed clock when one is set, and otherwise returns the system's
 * seconds since the epoch.
 */
#include "CLoginTiming.h"

#include <QDateTime>

namespace {

CLoginTiming::Pauses& pausesSlot()
{
    static CLoginTiming::Pauses pauses;
    return pauses;
}

CLoginTiming::Clock& clockSlot()
{
    static CLoginTiming::Clock clock;
    return clock;
}

} // namespace

const CLoginTiming::Pauses& CLoginTiming::pauses()
{
    return pausesSlot();
}

void CLoginTiming::setPauses(const Pauses& pauses)
{
    pausesSlot() = pauses;
}

qint64 CLoginTiming::now()
{
    return clockSlot() ? clockSlot()() : QDateTime::currentSecsSinceEpoch();
}

void CLoginTiming::setClock(Clock clock)
{
    clockSlot() = std::move(clock);
}
