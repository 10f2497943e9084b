#pragma once

#include <QByteArray>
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

// The whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);
// Replaces the file's content; false when it could not all be written.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace testenv
