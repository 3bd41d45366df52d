#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace reeltwine::host {

struct CompleteLine {
    std::string text; // without its line feed, or the CR before it
};
// A line longer than the reader's limit; its bytes were dropped as they came.
struct OverlongLine {};
struct EndOfInput {};

using InputLine = std::variant<CompleteLine, OverlongLine, EndOfInput>;

// Waits for input and takes what it holds, up to the buffer's size; 0 at the end.
using ReadSome = std::function<std::size_t(std::span<char>)>;

// Splits an input stream into lines while holding at most one line of `max_line_length`
// bytes: a longer line is skipped up to its line feed without being kept. Lines end at a
// line feed alone; a CR right before it is dropped, any other CR (and any 0x1A byte) is
// part of the line. Reads only what the source already holds, so a caller that waits for
// an answer before its next line is served at once.
class LineReader {
public:
    LineReader(ReadSome input, std::size_t max_line_length);

    InputLine next();

private:
    bool refill();

    ReadSome m_input;
    std::size_t m_max_line_length;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace reeltwine::host
