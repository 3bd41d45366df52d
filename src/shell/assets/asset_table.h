#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace reeltwine {

// One file of the page folder: its key (the path from the folder's root, with a leading
// slash), its bytes as one brotli stream and their unpacked size.
struct EmbeddedAsset {
    std::string_view key;
    std::span<std::uint8_t const> compressed;
    std::size_t unpacked_size = 0;
};

// FNV-1a, 64 bits: the asset generator places keys with it, lookups find them with it.
constexpr std::uint64_t asset_key_hash(std::string_view key)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char character : key) {
        hash ^= static_cast<unsigned char>(character);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The assets with an open-addressing index built at generation time: `slots` has a
// power-of-two size at least twice the number of assets, each slot an index into
// `assets` or -1, so a lookup probes a few slots whatever the table's size.
struct AssetTable {
    std::span<EmbeddedAsset const> assets;
    std::span<std::int32_t const> slots;

    EmbeddedAsset const* find(std::string_view key) const;
};

} // namespace reeltwine
