/*
 * Reports resource folders: the handle's configured one, which fails when empty, and the default
 * taken from the executable's location.
 */
#include "app_base/app_handle.h"

#include "platform/executable_path.h"

namespace reeltwine {

Result<std::filesystem::path> AppHandle::resource_dir() const
{
    if (m_application->resource_dir.empty())
        return Error{"the resource folder is unknown"};
    return m_application->resource_dir;
}

Result<std::filesystem::path> default_resource_dir()
{
    auto executable = TRY(platform::executable_path());
    // A path with no parent part has no folder to answer.
    if (!executable.has_parent_path())
        return Error{"the executable has no folder"};
    return executable.parent_path();
}

} // namespace reeltwine
