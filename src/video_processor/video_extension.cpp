/*
 * Decides whether a name looks like an accepted video. It finds the last path component, takes the
 * text after that component's final dot, lower-cases it and compares it with a fixed list of eight
 * extensions. The caller picks whether backslash separates components as well as slash.
 */
#include "video_processor/video_extension.h"

#include <array>

namespace reeltwine {

namespace {

// In Slash mode a backslash is an ordinary character, so "a\b.mp4" is a single component.
bool is_separator(char character, PathSeparators separators)
{
    return character == '/' || (separators == PathSeparators::SlashAndBackslash && character == '\\');
}

constexpr std::array<std::string_view, 8> accepted_extensions{"mp4", "mov", "avi", "mkv", "webm", "flv", "wmv", "m4v"};

} // namespace

std::optional<std::string_view> last_path_component(std::string_view path, PathSeparators separators)
{
    // Each pass strips trailing separators and takes the final component. A "." component sends
    // the loop back to the prefix before it. For example, "videos/clip.mp4/./" becomes
    // "videos/clip.mp4/." and then "videos/clip.mp4/", which yields "clip.mp4".
    while (true) {
        while (!path.empty() && is_separator(path.back(), separators))
            path.remove_suffix(1);
        if (path.empty())
            return std::nullopt;
        std::size_t start = path.size();
        while (start > 0 && !is_separator(path[start - 1], separators))
            --start;
        std::string_view component = path.substr(start);
        // ".." gives no component rather than being resolved to a parent directory.
        if (component == "..")
            return std::nullopt;
        if (component != ".")
            return component;
        // A path made only of "." components, such as "./.", has nothing left to return.
        if (start == 0)
            return std::nullopt;
        path = path.substr(0, start);
    }
}

std::optional<std::string_view> file_name_extension(std::string_view file_name)
{
    // Without this check, "..", whose last dot is at index 1, would yield an empty extension.
    if (file_name == "..")
        return std::nullopt;
    // The search runs from the end, so "clip.tar.mp4" gives "mp4". A dot at index 0 marks a hidden
    // name that has no extension.
    std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return file_name.substr(dot + 1);
}

std::string lowered_extension(std::string_view path, PathSeparators separators)
{
    auto component = last_path_component(path, separators);
    if (!component)
        return {};
    auto extension = file_name_extension(*component);
    if (!extension)
        return {};
    return unicode_lowercase(*extension);
}

bool is_accepted_video_extension(std::string_view lowered)
{
    for (auto extension : accepted_extensions) {
        if (extension == lowered)
            return true;
    }
    return false;
}

// Every one of these three is also in the accepted list.
bool is_mp4_family_extension(std::string_view lowered) { return lowered == "mp4" || lowered == "mov" || lowered == "m4v"; }

} // namespace reeltwine
