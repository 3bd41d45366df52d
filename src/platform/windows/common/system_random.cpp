/*
 * Fills a buffer from the system's preferred generator, at most 1u << 30 bytes per call; any
 * failure aborts the process.
 */
#include "common/system_random.h"

#include <algorithm>
#include <cstdlib>
#include <windows.h>
#include <bcrypt.h>

namespace reeltwine {

void fill_random(std::uint8_t* bytes, std::size_t count)
{
    while (count > 0) {
        auto const chunk = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            std::abort();
        bytes += chunk;
        count -= chunk;
    }
}

} // namespace reeltwine
