#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// What a program without a window takes from its console. Lines go out through
// common/output's `write_line`, one write each with no CR added on any system.
namespace reeltwine::console {

// The program's arguments after its name, as UTF-8: on Windows from the wide command line,
// since `argv` there is in the ANSI code page.
std::vector<std::string> arguments(int argc, char** argv);

// Waits for standard input to hold something and takes what it holds, up to the buffer's
// size; 0 at its end (or when it cannot be read). The bytes as sent: a 0x1A byte or a CR
// is no end and no line break here.
std::size_t read_standard_input(std::span<char> buffer);

} // namespace reeltwine::console
