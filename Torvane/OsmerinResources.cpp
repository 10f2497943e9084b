#include "OsmerinResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares the generated initialiser in the enclosing namespace,
// so it has to be used at global scope.
static void initOsmerinResources()
{
    Q_INIT_RESOURCE(osmerin);
}

namespace osmerin {

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, initOsmerinResources);
}

} // namespace osmerin
