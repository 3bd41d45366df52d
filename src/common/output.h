#pragma once

#include <string_view>

namespace reeltwine {

// Each writes the line and a line feed whole: writers of the process take turns, so lines
// of concurrent tasks never interleave, whatever their length. Failures to write are
// ignored: diagnostics must not fail work.
void print_out(std::string_view line);
void print_err(std::string_view line);

// Writes the line and a line feed to `descriptor`, whole, in turn with every other line writer.
void write_line(int descriptor, std::string_view line);

// Flushes nothing (the writes are unbuffered) and ends the process at once with `code`.
[[noreturn]] void exit_process(int code);

} // namespace reeltwine
