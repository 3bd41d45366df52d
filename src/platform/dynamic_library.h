#pragma once

#include "common/result.h"

#include <filesystem>
#include <string_view>

namespace reeltwine::platform {

// A loaded shared library. Libraries are never unloaded: code from them may still be
// running or referenced when the handle goes, so the handle is a plain value.
class DynamicLibrary {
public:
    // Loads the library at `path` in the system's own path form (UTF-8 bytes on Linux,
    // UTF-16 on Windows, so folders with non-ASCII names load too). The error text is the
    // system loader's own description of the failure.
    static Result<DynamicLibrary> load(std::filesystem::path const& path);

    // The address of the exported `name`, or null when the library does not export it.
    void* symbol(char const* name) const;

private:
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}

    void* m_handle;
};

} // namespace reeltwine::platform
