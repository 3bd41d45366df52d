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
// tool: the system folder's regsvr32.exe on Windows; Linux has none and answers an error.
// The error says why the tool could not be started.
Result<RegistrationExit> run_registration_tool(std::string const& program,
                                               std::filesystem::path const& dll);

} // namespace reeltwine::platform
