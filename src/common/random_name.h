#pragma once

#include <cstddef>
#include <string>

namespace reeltwine {

// `count` letters and digits, each of the 62 equally likely, from the system random source:
// the random part of a name that must not be guessed or taken.
std::string random_letters_and_digits(std::size_t count);

} // namespace reeltwine
