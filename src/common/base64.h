#pragma once

#include "common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine {

// Standard alphabet with '=' padding, always written.
std::string base64_encode(std::span<std::uint8_t const> bytes);

// Strict decoding: whole groups of four, canonical padding, zero unused bits, nothing
// else allowed. Errors: "Invalid symbol {byte}, offset {index}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {index}.", "Invalid padding".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace reeltwine
