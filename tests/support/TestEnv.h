#pragma once

#include <QString>

namespace testenv {

// The private folder of this test process: HOME, the XDG folders, TMPDIR and
// the machine root all live below it, and it is removed when the process ends.
QString root();

// Folder where tests leave files for a reviewer (screenshots); created on demand.
QString artifactsDir();

// Directory of the built deliverables (dist/bin).
QString binDir();

// Root of the source tree (for fixtures checked into tests/).
QString sourceDir();

} // namespace testenv
