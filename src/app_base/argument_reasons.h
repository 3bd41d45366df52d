#pragma once

#include "common/json_reader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace reeltwine::arguments {

// How a refused value is named in a reason: null, boolean `true`, integer `5`,
// floating point `3.0`, string "text", sequence, map.
std::string describe_found(json::Value const& found);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(json::Value const& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(json::Value const& found, std::string_view expected);
// "invalid length {length}, expected {expected}"
std::string invalid_length(std::size_t length, std::string_view expected);

} // namespace reeltwine::arguments
