#include "platform/registration_tool.h"

#include "platform/files.h"
#include "runtime/child_process.h"

namespace reeltwine::platform {

Result<RegistrationExit> run_registration_tool(std::string const& program,
                                               std::filesystem::path const& dll)
{
    // DirectShow registration means nothing here; tests name a stand-in tool.
    if (program.empty())
        return Error{"regsvr32 is not available on this platform"};
    auto captured = TRY(runtime::run_and_capture({
        .program = program,
        .arguments = {"/s", files::argument_from_path(dll)},
        .lookup = runtime::ProgramLookup::ExactPath,
    }));
    return RegistrationExit{
        .succeeded = captured.status.success(),
        .standard_error = std::move(captured.standard_error),
    };
}

} // namespace reeltwine::platform
