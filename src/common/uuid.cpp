#include "common/uuid.h"

#include "common/system_random.h"

#include <cstdint>

namespace reeltwine {

std::string new_uuid_v4()
{
    std::uint8_t bytes[16];
    fill_random(bytes, sizeof bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // variant 10

    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t index = 0; index < sizeof bytes; ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            out.push_back('-');
        out.push_back(hex[bytes[index] >> 4]);
        out.push_back(hex[bytes[index] & 0xF]);
    }
    return out;
}

} // namespace reeltwine
