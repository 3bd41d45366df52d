#pragma once

#include <string_view>

namespace reeltwine {

// Writes all of `bytes` to `descriptor` (a C run-time file descriptor), going on after short
// writes and waiting out a full non-blocking pipe; any other failure drops the rest silently,
// since its callers are diagnostics that must not fail work. One form per system, under
// src/platform/<system>/common/.
void write_whole(int descriptor, std::string_view bytes);

} // namespace reeltwine
