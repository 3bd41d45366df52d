#include "platform/dynamic_library.h"

#include "common/os_error.h"

#include <windows.h>

namespace reeltwine::platform {

Result<DynamicLibrary> DynamicLibrary::load(std::filesystem::path const& path)
{
    // The wide call: the 8-bit one reads the ANSI code page and misses non-ASCII folders.
    HMODULE module = ::LoadLibraryW(path.c_str());
    if (!module)
        return Error{os_error_text(static_cast<int>(::GetLastError()))};
    return DynamicLibrary(reinterpret_cast<void*>(module));
}

void* DynamicLibrary::symbol(char const* name) const
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

} // namespace reeltwine::platform
