#pragma once

#include <cstddef>
#include <cstdint>

namespace reeltwine {

// Fills `bytes` from the system random source; aborts when it is unavailable, since
// nothing that needs unique names or identifiers can go on without it. One form per
// system, under src/platform/<system>/common/.
void fill_random(std::uint8_t* bytes, std::size_t count);

} // namespace reeltwine
