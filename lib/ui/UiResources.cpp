#include "UiResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE declares the generated initialiser in the enclosing namespace,
// so it has to be used at global scope.
static void initTorvaneUiResources()
{
    Q_INIT_RESOURCE(torvane_ui);
    Q_INIT_RESOURCE(torvane_ui_font);
}

namespace torvane_ui {

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, initTorvaneUiResources);
}

} // namespace torvane_ui
