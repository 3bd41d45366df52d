#pragma once

#include <string>
#include <string_view>

namespace reeltwine::testing {

// A JSON string of plain text, as the tests' names and paths are: only quotes and
// backslashes (Windows paths) need escapes.
inline std::string json_text(std::string_view text)
{
    std::string out = "\"";
    for (char character : text) {
        if (character == '"' || character == '\\')
            out += '\\';
        out += character;
    }
    return out + "\"";
}

} // namespace reeltwine::testing
