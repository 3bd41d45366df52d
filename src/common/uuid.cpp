/*
 * Fills 16 random bytes, stamps the version-4 and variant bits, then writes them as lower-case hex
 * split by hyphens.
 */
#include "common/uuid.h"

#include "common/hex_text.h"
#include "common/system_random.h"

#include <cstdint>

namespace reeltwine {

std::string new_uuid_v4()
{
    std::uint8_t bytes[16];
    fill_random(bytes, sizeof bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // variant 10

    std::string text = lower_hex(bytes);
    // Each position counts the hyphens already inserted, giving 8-4-4-4-12 digits.
    for (std::size_t dash : {8, 13, 18, 23})
        text.insert(dash, 1, '-');
    return text;
}

} // namespace reeltwine
