#pragma once

namespace osmerin {

// Registers the repair tool's own resources (osmerin.qrc: the pages' style
// sheets under ":/css/"). They sit in a static library, whose resource object
// the linker drops unless something refers to it, so every class that reads
// them calls this first; it is cheap after the first call.
void ensureResources();

} // namespace osmerin
