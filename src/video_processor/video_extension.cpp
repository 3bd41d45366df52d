#include "video_processor/video_extension.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <array>
#include <memory>

namespace reeltwine {

namespace {

bool is_separator(char character, PathSeparators separators)
{
    return character == '/' || (separators == PathSeparators::SlashAndBackslash && character == '\\');
}

using CaseMapping = int32_t (*)(UCaseMap const*, char*, int32_t, char const*, int32_t, UErrorCode*);

// ICU with the root locale: the language-independent full mappings, final sigma included.
std::string map_case(std::string_view text, CaseMapping mapping)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out(text.size() * 3 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t length = mapping(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status))
            return std::string(text);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(text);
}

constexpr std::array<std::string_view, 8> accepted_extensions{"mp4", "mov", "avi", "mkv", "webm", "flv", "wmv", "m4v"};

} // namespace

std::optional<std::string_view> last_path_component(std::string_view path, PathSeparators separators)
{
    while (true) {
        while (!path.empty() && is_separator(path.back(), separators))
            path.remove_suffix(1);
        if (path.empty())
            return std::nullopt;
        std::size_t start = path.size();
        while (start > 0 && !is_separator(path[start - 1], separators))
            --start;
        std::string_view component = path.substr(start);
        if (component == "..")
            return std::nullopt;
        if (component != ".")
            return component;
        if (start == 0)
            return std::nullopt;
        path = path.substr(0, start);
    }
}

std::optional<std::string_view> file_name_extension(std::string_view file_name)
{
    if (file_name == "..")
        return std::nullopt;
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

std::string unicode_lowercase(std::string_view text) { return map_case(text, &ucasemap_utf8ToLower); }

std::string unicode_uppercase(std::string_view text) { return map_case(text, &ucasemap_utf8ToUpper); }

bool is_accepted_video_extension(std::string_view lowered)
{
    for (auto extension : accepted_extensions) {
        if (extension == lowered)
            return true;
    }
    return false;
}

bool is_mp4_family_extension(std::string_view lowered) { return lowered == "mp4" || lowered == "mov" || lowered == "m4v"; }

} // namespace reeltwine
