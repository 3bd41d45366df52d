#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <variant>
#include <vector>

namespace reeltwine::host {

struct CompleteLine {
    std::string text; // without its line feed
};
// A line longer than the reader's limit; its bytes were dropped as they came.
struct OverlongLine {};
struct EndOfInput {};

using InputLine = std::variant<CompleteLine, OverlongLine, EndOfInput>;

// Splits an input stream into lines while holding at most one line of `max_line_length`
// bytes: a longer line is skipped up to its line feed without being kept. Reads only what
// the stream already holds, so a caller that waits for an answer before its next line is
// served at once.
class LineReader {
public:
    LineReader(std::streambuf& input, std::size_t max_line_length);

    InputLine next();

private:
    bool refill();

    std::streambuf& m_input;
    std::size_t m_max_line_length;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace reeltwine::host
