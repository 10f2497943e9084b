// The module's one export (CWebViewModule.h). libVestra.so resolves it by
// name after loading the module; nothing may throw across this boundary.

#include "CEngineWebViewBackend.h"
#include "CWebViewModule.h"

#include <new>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) CWebViewBackend*
vestraCreateWebViewBackend(int interfaceVersion, const webviewmodule::Host* host)
{
    static_assert(std::is_same_v<decltype(&vestraCreateWebViewBackend), webviewmodule::Factory>,
                  "the export must have the type libVestra.so calls it with");
    if (interfaceVersion != webviewmodule::kInterfaceVersion || !host || !host->log || !host->trustedCaFile ||
        !host->pageLanguage) {
        return nullptr;
    }
    return new (std::nothrow) CEngineWebViewBackend(host);
}
