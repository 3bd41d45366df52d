#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>

namespace reeltwine::platform {

struct RegistrationExit {
    bool succeeded = false;
    std::string standard_error; // raw bytes as the tool wrote them
};

// Blocking: runs the registration tool `program` (by its exact path, never looked up)
// with "/s" and the DLL, capturing its output. An empty `program` means the system's own
// tool (see below). The error says why the tool could not be started.
Result<RegistrationExit> run_registration_tool(std::string const& program,
                                               std::filesystem::path const& dll);

// The tool to run for `program`, each system's own choice: `program` itself when set,
// else the system folder's regsvr32.exe on Windows; Linux has none and answers an error.
Result<std::string> registration_program(std::string const& program);

} // namespace reeltwine::platform
