/*
 * Exercises the Windows file layer. It converts paths to and from UTF-8 with either separator and
 * turns unpaired surrogates and broken UTF-8 into U+FFFD. It refuses device names, trailing dots
 * or blanks and stream suffixes without creating anything, and it works past MAX_PATH. Each test
 * runs in a ScratchFolder through write_file and read_text, which report failures as a Result
 * error or an 'error:' string.
 */
#include "platform/files.h"

#include "support/scratch_folder.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <windows.h>

namespace reeltwine {
namespace {

using files::File;

// Counts every file and folder below folder, recursively, so zero proves no refused name left
// anything behind, not even a subfolder.
std::size_t entries_in(std::filesystem::path const& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        ++count;
    return count;
}

// TRY returns the error at once when creation fails, so write_all runs only on an opened file.
Result<void> write_file(std::filesystem::path const& path, std::string_view text)
{
    auto file = TRY(File::create_or_truncate(path));
    std::size_t written = 0;
    return file.write_all({reinterpret_cast<std::uint8_t const*>(text.data()), text.size()}, written);
}

std::string read_text(std::filesystem::path const& path)
{
    auto bytes = files::read_whole(path);
    // On failure the error message takes the place of the content, so a mismatch in EXPECT_EQ
    // prints why the read failed.
    return bytes ? std::string(bytes->begin(), bytes->end()) : "error: " + bytes.error().message;
}

TEST(FilesOnWindows, PathsFromTextTakeBothSeparators)
{
    EXPECT_TRUE(files::backslash_separates_local_paths());
    test::ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "sub");
    auto const folder_text = files::utf8_from_path(folder.path());
    ASSERT_TRUE(write_file(folder.path() / "sub" / L"\u00e9t\u00e9.mp4", "summer").has_value());
    // Every mix of backslash and slash must reach the same file, which was created from wide
    // characters and is named here in UTF-8.
    for (std::string separators : {"\\sub\\", "/sub/", "\\sub/", "/sub\\"}) {
        SCOPED_TRACE(separators);
        EXPECT_EQ(read_text(files::path_from_utf8(folder_text + separators + "\xc3\xa9t\xc3\xa9.mp4")), "summer");
    }
}

TEST(FilesOnWindows, UnpairedSurrogatesAndBrokenUtf8BecomeReplacementCharacters)
{
    EXPECT_EQ(files::utf8_from_path(std::filesystem::path(std::wstring{L'a', wchar_t(0xD800), L'b'})), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(files::argument_from_path(std::filesystem::path(std::wstring{wchar_t(0xDC00), L'.', L'x'})), "\xef\xbf\xbd.x");
    EXPECT_EQ(files::path_from_utf8("a\xff" "b").native(), std::wstring(L"a\ufffd" L"b"));
    EXPECT_EQ(files::path_from_utf8("\xe6\x97\xa5/\xc3\xa9").native(), std::wstring(L"\u65e5/\u00e9"));
    // Wine keeps names as UTF-8 on disk, so no name with an unpaired surrogate can be made here.

}

TEST(FilesOnWindows, DeviceNamesTrailingDotsAndBlanksAndStreamsAreRefusedAndNothingIsWritten)
{
    test::ScratchFolder folder;
    char const* const names[] = {
        "CON", "nul", "NUL.txt", "Aux.mp4", "prn", "com1", "COM9.log", "lpt1", "conin$", "nul .mp4",
        "clip.", "clip ", "clip.mp4.", "clip.mp4 ", "clip.mp4:hidden", "NUL/inside.mp4", "clip./inside.mp4",
    };
    for (auto name : names) {
        SCOPED_TRACE(name);
        // The path is built from text, so 'NUL/inside.mp4' and 'clip./inside.mp4' also test a
        // refused name used as a folder.
        auto const path = files::path_from_utf8(files::utf8_from_path(folder.path()) + "\\" + name);
        auto written = write_file(path, "bytes");
        ASSERT_TRUE(written.is_error());
        // The write must fail with code 123 in its message. The other two ways of opening must
        // fail as well, and no file may appear.
        EXPECT_TRUE(written.error().message.ends_with(" (os error 123)")) << written.error().message;
        EXPECT_TRUE(File::create_new(path, files::Visibility::owner_only).is_error());
        EXPECT_TRUE(File::open_or_create(path).is_error());
        EXPECT_FALSE(files::exists(path));
    }
    EXPECT_EQ(entries_in(folder.path()), 0u);
    // Names that only look alike are ordinary names.
    for (auto name : {"console.mp4", "nul1.mp4", "com10.txt", "lpt.mp4", ".tmpAbc123", "a.b.c"})
        EXPECT_TRUE(write_file(folder.path() / name, name).has_value()) << name;
}

TEST(FilesOnWindows, PathsPastMaxPathWork)
{
    test::ScratchFolder folder;
    // Created through the long form: the plain one ends at MAX_PATH.
    auto deep = folder.path();
    std::wstring long_form = L"\\\\?\\" + std::filesystem::absolute(deep).native();
    // Three components of 100 characters, each ending in a non-ASCII character, take the full file
    // path past MAX_PATH.
    for (int level = 0; level < 3; ++level) {
        std::wstring component(100, wchar_t(L'a' + level));
        component.back() = L'\u00e9';
        deep /= component;
        long_form += L"\\" + component;
        ASSERT_TRUE(::CreateDirectoryW(long_form.c_str(), nullptr));
    }
    auto const file = deep / "clip.mp4";
    ASSERT_GT(file.native().size(), std::size_t{MAX_PATH});
    ASSERT_TRUE(write_file(file, "far away").has_value());
    EXPECT_TRUE(files::exists(file));
    EXPECT_EQ(files::size_of(file).value(), 8u);

    // From text, with either separator and a step back up.
    auto text = files::utf8_from_path(deep);
    // With forward slashes and a '..' step back into the same folder, the text must still reach
    // the file.
    std::replace(text.begin(), text.end(), '\\', '/');
    EXPECT_EQ(read_text(files::path_from_utf8(text + "/../" + files::utf8_from_path(deep.filename()) + "/clip.mp4")), "far away");

    auto const moved = deep / "moved.mp4";
    // replace and remove must also work on the long path.
    ASSERT_TRUE(files::replace(file, moved).has_value());
    EXPECT_EQ(read_text(moved), "far away");
    EXPECT_TRUE(files::remove(moved).has_value());
    EXPECT_FALSE(files::exists(moved));
    // Refused names stay refused in the long form.
    EXPECT_TRUE(write_file(deep / "NUL", "x").is_error());
    EXPECT_TRUE(write_file(std::filesystem::path(long_form + L"\\clip."), "x").is_error());
}

} // namespace
} // namespace reeltwine
