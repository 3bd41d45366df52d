/*
 * Turns system random bytes into letters and digits, each accepted byte choosing a character by
 * its value modulo 62.
 */
#include "common/random_name.h"

#include "common/system_random.h"

#include <cstdint>

namespace reeltwine {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

std::string random_letters_and_digits(std::size_t count)
{
    std::string text;
    text.reserve(count);
    std::uint8_t bytes[16];
    // Draws 16 bytes per pass, since rejected bytes can leave a pass short; a count of 0 returns
    // an empty string at once.
    while (text.size() < count) {
        fill_random(bytes, sizeof bytes);
        for (std::size_t at = 0; at < sizeof bytes && text.size() < count; ++at) {
            if (bytes[at] >= 248) // 248 = 4 * 62: keeps every character equally likely
                continue;
            text.push_back(alphabet[bytes[at] % 62]);
        }
    }
    return text;
}

} // namespace reeltwine
