#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>

namespace reeltwine::files {

// The path as CreateFileW and the other file calls are to take it: the "\\?\" form past
// MAX_PATH; refused (the system's "invalid name") where a component is a device name, ends
// in a dot or a blank, or names a stream, and for the device namespace.
Result<std::wstring> system_path(std::filesystem::path const& path);

} // namespace reeltwine::files
