/*
 * Fixed names of the application; the driver folder's name is built from the identifier.
 */
#pragma once

#include <string_view>

namespace reeltwine {

inline constexpr std::string_view app_identifier = "com.reeltwine.app";
inline constexpr std::string_view app_product_name = "reeltwine";
inline constexpr std::string_view app_version = "0.2.0";

} // namespace reeltwine
