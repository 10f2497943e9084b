#pragma once

namespace torvane_ui {

// Registers the style sheets, pictures and icon font that this library carries.
// A static library's resource object is dropped by the linker unless something
// refers to it, so every class that reads them calls this first; it is cheap
// after the first call.
void ensureResources();

} // namespace torvane_ui
