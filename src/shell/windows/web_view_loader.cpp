/*
 * Loads the web view loader library from the executable's folder and returns its environment
 * factory as a typed function pointer. Each of the three failure points returns an error naming
 * the step, and the path where there is one.
 */
#include "shell/windows/web_view_loader.h"

#include "platform/dynamic_library.h"
#include "platform/executable_path.h"
#include "platform/files.h"

namespace reeltwine::windows_shell {

Result<CreateEnvironment> load_web_view_loader()
{
    auto executable = platform::executable_path();
    if (executable.is_error())
        return Error{"cannot find the executable's folder: " + executable.error().message};
    // The library is loaded by this full path next to the executable. A library of the same name
    // elsewhere on the search path is not picked up.
    auto const path = executable.value().parent_path() / loader_library_name;
    auto library = platform::DynamicLibrary::load(path);
    if (library.is_error())
        return Error{"cannot load \"" + files::utf8_from_path(path) + "\": " + library.error().message};
    void* factory = library.value().symbol(create_environment_export);
    if (!factory)
        return Error{"\"" + files::utf8_from_path(path) + "\" has no " + create_environment_export};
    // The symbol comes back untyped and is cast to the factory signature the header declares.
    return reinterpret_cast<CreateEnvironment>(factory);
}

} // namespace reeltwine::windows_shell
