#include "DynamicLibrary.h"

#include <dlfcn.h>

#include <string>

namespace plat {

namespace {

// A path with a slash is opened as it stands; a bare name would be looked up
// on the search path, which loadLibrary never does.
void* openLibrary(const std::string& file) noexcept
{
    return ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
}

} // namespace

void* loadLibrary(const std::filesystem::path& path) noexcept
{
    if (!path.has_parent_path()) {
        return nullptr;
    }
    try {
        return openLibrary(path.string());
    } catch (...) {
        return nullptr;
    }
}

void* loadSystemLibrary(const char* baseName, int abiVersion) noexcept
{
    try {
        return openLibrary("lib" + std::string(baseName) + ".so." + std::to_string(abiVersion));
    } catch (...) {
        return nullptr;
    }
}

LibraryFunction resolveFunction(void* library, const char* name) noexcept
{
    return reinterpret_cast<LibraryFunction>(::dlsym(library, name));
}

void unloadLibrary(void* library) noexcept
{
    ::dlclose(library);
}

} // namespace plat
