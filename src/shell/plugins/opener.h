#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace reeltwine::opener {

// The opener's URL scope: only these schemes are handed to the desktop.
bool is_allowed_url(std::string_view url);

// The refusal of a URL outside the scope.
std::string refusal_message(std::string_view url);

} // namespace reeltwine::opener
