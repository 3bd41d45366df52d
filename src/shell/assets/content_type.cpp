/*
 * Chooses the content type of a served asset from the requested path and its unpacked bytes.
 * asset_content_type settles ".svg" paths by name, then trusts a known file signature, then the
 * extension table, and otherwise gives text/html. content_type_from_signature checks for a WAVE
 * file, then the signature list in order, then sniffs for an opening HTML tag. All tables are
 * constexpr and every returned view points at a string literal, so a result stays valid after the
 * call.
 */
#include "shell/assets/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace reeltwine {

namespace {

// A fixed signature list rather than libmagic: libmagic's answers vary with its
// database and call some scripts "text/x-c", while the page needs stable types.
struct Signature {
    // Byte position where `magic` must begin; the bytes must hold at least offset + magic.size()
    // of them.
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
};

using namespace std::string_view_literals;

// The first match in list order wins. The sv literals keep their embedded zero bytes, and "\x00"
// "asm" is split so that the hex escape does not take in the 'a'.
constexpr std::array signatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "BM"sv, "image/bmp"},
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "OTTO"sv, "font/otf"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    Signature{0, "\x00" "asm"sv, "application/wasm"},
    Signature{4, "ftyp"sv, "video/mp4"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "\x1f\x8b"sv, "application/gzip"},
};

struct Extension {
    std::string_view extension;
    std::string_view type;
};

// Compared with the lowercased text after the last dot, so every entry is lowercase.
constexpr std::array extensions{
    Extension{"css", "text/css"},
    Extension{"csv", "text/csv"},
    Extension{"gif", "image/gif"},
    Extension{"htm", "text/html"},
    Extension{"html", "text/html"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"jpeg", "image/jpeg"},
    Extension{"jpg", "image/jpeg"},
    Extension{"js", "text/javascript"},
    Extension{"json", "application/json"},
    Extension{"map", "application/json"},
    Extension{"mjs", "text/javascript"},
    Extension{"mp3", "audio/mpeg"},
    Extension{"mp4", "video/mp4"},
    Extension{"otf", "font/otf"},
    Extension{"pdf", "application/pdf"},
    Extension{"png", "image/png"},
    Extension{"svg", "image/svg+xml"},
    Extension{"ttf", "font/ttf"},
    Extension{"txt", "text/plain"},
    Extension{"wasm", "application/wasm"},
    Extension{"webm", "video/webm"},
    Extension{"webp", "image/webp"},
    Extension{"woff", "font/woff"},
    Extension{"woff2", "font/woff2"},
    Extension{"xml", "application/xml"},
};

bool starts_with_html(std::span<std::uint8_t const> bytes)
{
    // Only the first 512 bytes are looked at; a UTF-8 byte order mark and leading whitespace are
    // skipped before the tag test.
    std::string_view text(reinterpret_cast<char const*>(bytes.data()), std::min<std::size_t>(bytes.size(), 512));
    if (text.starts_with("\xef\xbb\xbf"))
        text.remove_prefix(3);
    auto first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos)
        return false;
    text.remove_prefix(first);
    // Each opening is compared without regard to case, so "<HTML>" and "<!DOCTYPE html>" both
    // match.
    for (std::string_view opening : {"<!doctype html"sv, "<html"sv, "<head"sv, "<body"sv}) {
        if (text.size() < opening.size())
            continue;
        auto lowered = std::string(text.substr(0, opening.size()));
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lowered != opening)
            continue;
        // The tag name must end here ("<header" is not "<head").
        if (opening == "<!doctype html"sv || text.size() == opening.size())
            return true;
        // A tag name ends at '>', whitespace or '/': "<head>" and "<body class=x>" match,
        // "<headline" does not.
        char next = text[opening.size()];
        if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/')
            return true;
    }
    return false;
}

// Case-insensitive suffix test, so "LOGO.SVG" counts as ".svg".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

std::string_view content_type_from_signature(std::span<std::uint8_t const> bytes)
{
    std::string_view data(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    // A RIFF file names its form at byte 8; "WAVE" is typed here, before the list, whose WebP
    // entry looks at the same place.
    if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WAVE")
        return "audio/wav";
    for (auto const& signature : signatures) {
        if (data.size() >= signature.offset + signature.magic.size() &&
            data.substr(signature.offset, signature.magic.size()) == signature.magic) {
            // The WebP entry checks only byte 8, so it counts only when the bytes also begin with
            // RIFF.
            if (signature.type == "image/webp" && !data.starts_with("RIFF"))
                continue;
            return signature.type;
        }
    }
    // Plain text has no signature; only a recognisable HTML opening is typed here, and any other
    // text gives empty.
    if (starts_with_html(bytes))
        return "text/html";
    return {};
}

std::string_view content_type_from_extension(std::string_view path)
{
    // Only the last dot counts: "app.min.js" gives "js", while "v1.2/readme" gives "2/readme",
    // which names no known type.
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string extension(path.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto const& entry : extensions) {
        if (entry.extension == extension)
            return entry.type;
    }
    return {};
}

std::string_view asset_content_type(std::string_view requested_path, std::span<std::uint8_t const> bytes)
{
    // SVG is text without a signature, so the path alone decides it, before the bytes are looked
    // at.
    if (ends_with_ignoring_case(requested_path, ".svg"))
        return "image/svg+xml";
    // A recognised signature beats the extension, so PNG bytes under "icon.jpg" are served as
    // image/png.
    if (auto from_signature = content_type_from_signature(bytes); !from_signature.empty() && from_signature != "text/plain")
        return from_signature;
    if (auto from_extension = content_type_from_extension(requested_path); !from_extension.empty())
        return from_extension;
    // A path with no known extension, such as "/settings" answered by "/settings.html", is served
    // as HTML.
    return "text/html";
}

} // namespace reeltwine
