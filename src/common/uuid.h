#pragma once

#include <string>

namespace reeltwine {

// A random UUID, version 4, from the system random source: 36 lower-case characters with hyphens.
std::string new_uuid_v4();

} // namespace reeltwine
