#include "CMainResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must stand outside any namespace.
static void initMainResources()
{
    Q_INIT_RESOURCE(main);
}

void CMainResources::ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, initMainResources);
}
