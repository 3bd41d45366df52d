#pragma once

#include "common/unicode_case.h"

#include <optional>
#include <string>
#include <string_view>

namespace reeltwine {

enum class PathSeparators {
    Slash,              // a path on this system
    SlashAndBackslash,  // a name that came from the page, which may be a Windows path
};

// The last component of a path: trailing separators and "." components are skipped;
// none for an empty path, a root, "." or "..".
std::optional<std::string_view> last_path_component(std::string_view path, PathSeparators separators);

// The text after the last dot of a file name; none when there is no dot or the only dot
// is the first character (".tmpAbc123"); empty for a name ending in a dot.
std::optional<std::string_view> file_name_extension(std::string_view file_name);

// The extension of the path's last component, lower-cased; empty when there is none.
std::string lowered_extension(std::string_view path, PathSeparators separators);

// One of the eight accepted video extensions, given lower-cased.
bool is_accepted_video_extension(std::string_view lowered);

// The accepted extensions whose files carry an MP4 header worth reading.
bool is_mp4_family_extension(std::string_view lowered);

} // namespace reeltwine
