#pragma once

#include <filesystem>

// Shared libraries loaded at run time. Free of Qt, so that the launcher,
// which starts before any Qt library is mapped, loads through it too.
//
// Symbols are bound when first called, and a loaded library's symbols stay
// its own: they never stand in for those of libraries loaded later.
namespace plat {

// Any function; a resolved symbol is cast to its real type before it is
// called.
using LibraryFunction = void (*)();

// Loads the library at `path`, only from there (never through the library
// search path). Null when it cannot be loaded.
void* loadLibrary(const std::filesystem::path& path) noexcept;

// Loads a library of the system by its base name and the major version of
// its interface ("curl", 4: libcurl.so.4), through the system's search path.
// Null when it cannot be loaded.
void* loadSystemLibrary(const char* baseName, int abiVersion) noexcept;

// The function `name` of a loaded library; null when it has none.
LibraryFunction resolveFunction(void* library, const char* name) noexcept;

// Unloads a library that loadLibrary or loadSystemLibrary returned. Nothing
// may use its functions afterwards.
void unloadLibrary(void* library) noexcept;

} // namespace plat
