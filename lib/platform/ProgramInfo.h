#pragma once

#include <QString>

// Names and places of the product's own binaries.
namespace plat {

// Platform file name of a program or shared library from the system's base
// name: "Ambrel" -> "Ambrel", "Osmerin" -> "libOsmerin.so". A base name that
// carries a Windows suffix (".exe", ".dll") loses it first, so names that come
// from the product's own tables map the same way.
QString executableName(const QString& baseName);
QString libraryName(const QString& baseName);

// Absolute path and folder of the running program (/proc/self/exe).
QString executablePath();
QString executableDir();

// Folder of the binary that holds this copy of the platform layer: the
// program for code linked into a program, the shared library's folder for
// code linked into libVestra.so or libOsmerin.so. Files that ship beside the
// programs are looked up here, never through the working folder.
QString moduleDir();

} // namespace plat
