#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reeltwine {

// Plain form of a float in messages: the shortest digits that read back to the same
// value, never an exponent, whole numbers without a fraction (5.0 prints "5", 0.1 "0.1").
std::string display_float(double value);
std::string display_float(float value);

// Debug form of a float in record dumps: like display_float, but whole numbers keep one
// decimal ("5.0", "30.0"); magnitudes below 1e-4 or from 1e16 on use an exponent ("1e16").
std::string debug_float(double value);

// Exactly `decimals` digits after the point, rounded half to even on the exact binary value.
std::string fixed_float(double value, int decimals);

// Quoted form of a text: between double quotes, with '"' and '\\' escaped by a backslash
// and control characters written as escapes (\n, \r, \t, \0, \u{1b}).
std::string quoted(std::string_view text);

// Outside text (a name, a path, a device name, another program's line) as a log line
// shows it: control characters and invalid UTF-8 written as the quoted form writes them,
// so the text can never start a line of its own; everything else, quotes and backslashes
// and non-ASCII text included, unchanged.
std::string log_text(std::string_view text);

// The shortest decimal digits that read back to the same finite value:
// |value| = 0.d1d2...dn x 10^point (zero is the single digit "0" with point 1).
struct ShortestDecimal {
    char digits[17];
    int count;
    int point;
    bool negative;
};
ShortestDecimal shortest_decimal(double value);
ShortestDecimal shortest_decimal(float value);

// One step through UTF-8 text at `offset` (< text.size()): the length of the well-formed
// sequence there, or, when ill-formed, the length of its maximal ill-formed prefix (at
// least 1), which is what one U+FFFD replaces.
struct Utf8Step {
    std::size_t length;
    bool valid;
};
Utf8Step utf8_step(std::string_view text, std::size_t offset);

} // namespace reeltwine

namespace reeltwine {

// The text with every ill-formed UTF-8 sequence (as utf8_step cuts it) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Whether every sequence of the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

} // namespace reeltwine
