/*
 * Turns a byte span into hex text with the high nibble first, so 0x3A becomes "3a".
 */
#include "common/hex_text.h"

namespace reeltwine {

std::string lower_hex(std::span<std::uint8_t const> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace reeltwine
