/*
 * Table tests for `lowered_extension`, which takes the last path component under the chosen
 * separators and lowers the text after its last dot, and for the exact-match tests of the accepted
 * extensions and the MP4 family.
 */
#include "video_processor/video_extension.h"

#include <gtest/gtest.h>

namespace reeltwine {
namespace {

// Trailing separators and "." components are skipped, but ".." ends the search with no extension.
// With only `/` as a separator, the whole Windows path is one component, so its last dot yields
// "flv\\clip". Lowering is full Unicode: U+0130 becomes two code points, and a trailing sigma
// becomes the final form.
TEST(VideoExtension, LoweredExtensionOfTheLastComponent)
{
    struct Case {
        std::string path;
        PathSeparators separators;
        std::string lowered;
    };
    Case const cases[] = {
        {"clip.MP4", PathSeparators::Slash, "mp4"},
        {"/videos/Clip.Mov", PathSeparators::Slash, "mov"},
        {"folder.mkv/clip", PathSeparators::Slash, ""},
        {"videos/clip.webm/", PathSeparators::Slash, "webm"},      // trailing separators skipped
        {"videos/clip.avi/./.", PathSeparators::Slash, "avi"},     // and "." components
        {"videos/clip.avi/..", PathSeparators::Slash, ""},
        {"C:\\Videos\\Clip.WMV", PathSeparators::SlashAndBackslash, "wmv"},
        {"C:\\Videos.flv\\clip", PathSeparators::SlashAndBackslash, ""},
        {"C:\\Videos.flv\\clip", PathSeparators::Slash, "flv\\clip"}, // a backslash is a character on Linux
        {"clip.mp4.txt", PathSeparators::Slash, "txt"},
        {".mp4", PathSeparators::Slash, ""},          // the only dot first: none
        {".tmpAb12Cd", PathSeparators::Slash, ""},
        {"clip.", PathSeparators::Slash, ""},         // ends in a dot: the empty extension
        {"clip", PathSeparators::Slash, ""},
        {"", PathSeparators::Slash, ""},
        {"/", PathSeparators::Slash, ""},
        {"clip.m\u212Av", PathSeparators::Slash, "mkv"},        // KELVIN SIGN lower-cases to k
        {"clip.M\u00C4P", PathSeparators::Slash, "m\u00E4p"},
        {"clip.\u0130", PathSeparators::Slash, "i\u0307"},      // one character to two
        {"clip.\u039F\u03A3", PathSeparators::Slash, "\u03BF\u03C2"}, // final sigma
        {"\u00C9t\u00E9/CLIP.\u00C9", PathSeparators::SlashAndBackslash, "\u00E9"},
    };
    for (auto const& [path, separators, lowered] : cases)
        EXPECT_EQ(lowered_extension(path, separators), lowered) << path;
}

// Matching is exact, so "MP4", a trailing space and the Kelvin-sign spelling are all refused, even
// though the latter lowers to "mkv". Callers must lower first. The MP4 family is mp4, mov and m4v.
TEST(VideoExtension, TheEightAcceptedExtensionsComparedExactly)
{
    for (auto extension : {"mp4", "mov", "avi", "mkv", "webm", "flv", "wmv", "m4v"})
        EXPECT_TRUE(is_accepted_video_extension(extension)) << extension;
    for (auto extension : {"", "MP4", "mp4 ", "mp", "txt", "mpeg", "m\u212Av"})
        EXPECT_FALSE(is_accepted_video_extension(extension)) << extension;
    for (auto extension : {"mp4", "mov", "m4v"})
        EXPECT_TRUE(is_mp4_family_extension(extension)) << extension;
    for (auto extension : {"avi", "mkv", "webm", "flv", "wmv", ""})
        EXPECT_FALSE(is_mp4_family_extension(extension)) << extension;
}

} // namespace
} // namespace reeltwine
