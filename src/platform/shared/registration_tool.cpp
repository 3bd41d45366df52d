/*
 * Resolves which registration tool to run, then runs it silently on one DLL and reports whether it
 * exited successfully, along with what it wrote to standard error.
 */
#include "platform/registration_tool.h"

#include "platform/files.h"
#include "runtime/child_process.h"

namespace reeltwine::platform {

Result<RegistrationExit> run_registration_tool(std::string const& program,
                                               std::filesystem::path const& dll)
{
    // This fails, with no process started, when no tool can be named.
    auto tool = TRY(registration_program(program));
    // Standard output is captured and dropped; on Windows no console window opens.
    auto captured = TRY(runtime::run_and_capture({
        .program = std::move(tool),
        .arguments = {"/s", files::argument_from_path(dll)},
        .lookup = runtime::ProgramLookup::ExactPath,
    }));
    return RegistrationExit{
        .succeeded = captured.status.success(),
        .standard_error = std::move(captured.standard_error),
    };
}

} // namespace reeltwine::platform
