#pragma once

#include <string>

namespace reeltwine {

// The one form every OS failure is reported in: "{system message} (os error {code})", with
// the system's own message for the code: strerror for an errno value on Linux, the system's
// message table for a GetLastError code on Windows. One form per system, under
// src/platform/<system>/common/.
std::string os_error_text(int error_number);

} // namespace reeltwine
