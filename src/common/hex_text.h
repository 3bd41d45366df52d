#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace reeltwine {

// Each byte as two lower-case hexadecimal digits.
std::string lower_hex(std::span<std::uint8_t const> bytes);

} // namespace reeltwine
