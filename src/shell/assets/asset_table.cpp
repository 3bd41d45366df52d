/*
 * Finds an asset by key in the table's open-addressing index, probing slots one after another from
 * the key's hash until the key or an empty slot turns up.
 */
#include "shell/assets/asset_table.h"

namespace reeltwine {

EmbeddedAsset const* AssetTable::find(std::string_view key) const
{
    if (slots.empty())
        return nullptr;
    // The mask stands for a modulo only because the slot count is a power of two.
    std::size_t const mask = slots.size() - 1;
    for (std::size_t slot = asset_key_hash(key) & mask, probes = 0; probes < slots.size();
         slot = (slot + 1) & mask, ++probes) {
        std::int32_t index = slots[slot];
        if (index < 0)
            return nullptr;
        if (assets[static_cast<std::size_t>(index)].key == key)
            return &assets[static_cast<std::size_t>(index)];
    }
    return nullptr;
}

} // namespace reeltwine
