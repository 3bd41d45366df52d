#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reeltwine::json {

// A byte array carried beside a JSON text rather than written in it as numbers: it is the
// value of the empty array "[]" that starts at `offset` of the text. Moving bytes this way
// spares writing and reading four characters per byte.
struct AttachedByteArray {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;

    bool operator==(AttachedByteArray const&) const = default;
};
using AttachedByteArrays = std::vector<AttachedByteArray>;

} // namespace reeltwine::json
