#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace reeltwine::platform {

Result<DynamicLibrary> DynamicLibrary::load(std::filesystem::path const& path)
{
    // RTLD_LOCAL keeps one library's exports from answering lookups in another.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        char const* reason = ::dlerror();
        return Error{reason ? reason : "the library could not be loaded"};
    }
    return DynamicLibrary(handle);
}

void* DynamicLibrary::symbol(char const* name) const
{
    return ::dlsym(m_handle, name);
}

} // namespace reeltwine::platform
