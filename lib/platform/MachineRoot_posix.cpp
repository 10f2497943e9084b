#include "MachineRoot.h"

#include "UserPaths.h"

namespace plat {

QString machineRoot()
{
    const QString configured = qEnvironmentVariable("TORVANE_MACHINE_ROOT");
    if (!configured.isEmpty()) {
        return configured;
    }
    return dataHome() + "/torvane_machine";
}

QString systemDrivePath()
{
    return machineRoot() + "/drive/";
}

} // namespace plat
