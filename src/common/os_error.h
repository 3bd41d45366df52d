#pragma once

#include <string>

namespace reeltwine {

// The one form every OS failure is reported in: "{strerror} (os error {errno})".
std::string os_error_text(int error_number);

} // namespace reeltwine
