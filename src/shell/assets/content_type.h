#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace reeltwine {

// The content type an asset is served with, decided from its unpacked bytes and the
// path the page asked for: ".svg" first, then the bytes' signature, then the extension
// (an unknown extension, or none, gives "text/html").
std::string_view asset_content_type(std::string_view requested_path, std::span<std::uint8_t const> bytes);

// The type a file signature names, or empty when the bytes start with none we know.
std::string_view content_type_from_signature(std::span<std::uint8_t const> bytes);

// The type the extension after the last dot names, or empty when it names none we know.
std::string_view content_type_from_extension(std::string_view path);

} // namespace reeltwine
