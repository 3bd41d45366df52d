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
// with "/s" and the DLL, capturing its output. The error says why it could not be
// started; an empty `program` means the platform has no such tool.
Result<RegistrationExit> run_registration_tool(std::string const& program,
                                               std::filesystem::path const& dll);

} // namespace reeltwine::platform
