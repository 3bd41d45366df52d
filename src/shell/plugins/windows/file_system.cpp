#include "shell/plugins/file_system.h"

namespace reeltwine::fs_plugin {

// Windows has no form of the scoped file commands yet: every call is refused, never
// carried out unconfined.
Answer run_command(std::string_view command, CallPayload const&, Scope const&, json::Writer::ByteArrayForm)
{
    return Answer::failure("the file-system command `" + std::string(command) + "` is not available on this system");
}

} // namespace reeltwine::fs_plugin
