// A web-engine module of another build: it exports the factory, which
// refuses the interface version that this libVestra.so asks for, as the
// factory of a module built against another version does.

#include "CWebViewModule.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) CWebViewBackend*
vestraCreateWebViewBackend(int /*interfaceVersion*/, const webviewmodule::Host* /*host*/)
{
    static_assert(std::is_same_v<decltype(&vestraCreateWebViewBackend), webviewmodule::Factory>);
    return nullptr;
}
