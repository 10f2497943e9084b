#include "WindowsVersion.h"

namespace plat {

int windowsVersion()
{
    return 0;
}

} // namespace plat
