#include "video_upload/upload_test_support.h"

#include "common/base64.h"

#include <algorithm>

#include <windows.h>

namespace reeltwine {
namespace {

using namespace testing;

// Paths as the page sends them: text, with either separator.
class PathsThroughCommandsOnWindows : public UploadTest {
protected:
    Answer load(std::string const& path) { return call("load_video_file", R"({"filePath":)" + json_text(path) + "}"); }
    Answer read_recording(std::string const& path)
    {
        return call("get_recorded_video_base64", R"({"path":)" + json_text(path) + "}");
    }
    std::string inputs_text() const { return files::utf8_from_path(inputs()); }
};

// A device name would open the console or the null device, and Windows would quietly drop
// a trailing dot or blank and open another file: each is refused before anything is read.
TEST_F(PathsThroughCommandsOnWindows, DeviceNamesTrailingDotsAndBlanksAndStreamsAreRefused)
{
    input_file("clip.mp4", 100); // the file that the dotted, blank and stream names would reach
    for (std::string name : {"CON", "CON.mp4", "nul.mp4", "Aux.mkv", "COM1.mp4", "lpt9.webm", "conin$", "clip.mp4.",
                             "clip.mp4 ", "clip.mp4:hidden", "NUL\\clip.mp4"}) {
        SCOPED_TRACE(name);
        auto const path = inputs_text() + "\\" + name;
        EXPECT_EQ(failure_text(load(path)), "Video file not found: " + path);
        auto recording = failure_text(read_recording(path));
        EXPECT_TRUE(recording.ends_with(" (os error 123)") || recording.ends_with(" (os error 2)") ||
                    recording.ends_with(" (os error 3)"))
            << recording;
    }
    for (std::string device : {"CON", "NUL", "CONIN$"})
        EXPECT_FALSE(read_recording(device).succeeded()) << device;
    EXPECT_EQ(success_json(call("get_video_info")), "null");
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(inputs()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "nothing was made beside the clip";
}

TEST_F(PathsThroughCommandsOnWindows, PathsPastMaxPathLoadAndNameTheirFileWithEitherSeparator)
{
    // Made and removed through the long form: the plain one ends at MAX_PATH, for the
    // inputs' removal after the test too.
    struct LongTree {
        std::vector<std::wstring> folders;
        std::wstring file;
        ~LongTree()
        {
            ::DeleteFileW(file.c_str());
            for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
                ::RemoveDirectoryW(folder->c_str());
        }
    } tree;
    std::wstring long_form = L"\\\\?\\" + std::filesystem::absolute(inputs()).native();
    std::string text = inputs_text();
    for (int level = 0; level < 3; ++level) {
        long_form += L"\\" + std::wstring(100, wchar_t(L'a' + level));
        text += "\\" + std::string(100, char('a' + level));
        ASSERT_TRUE(::CreateDirectoryW(long_form.c_str(), nullptr));
        tree.folders.push_back(long_form);
    }
    tree.file = long_form + L"\\clip.mkv";
    auto const clip = files::path_from_utf8(text + "\\clip.mkv");
    ASSERT_GT(clip.native().size(), std::size_t{MAX_PATH});
    std::string const bytes(500, 'v');
    {
        auto file = files::File::create_or_truncate(clip);
        ASSERT_TRUE(file.has_value()) << file.error().message;
        std::size_t written = 0;
        ASSERT_TRUE(file->write_all({reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()}, written));
    }
    auto with_slashes = text + "/clip.mkv";
    std::replace(with_slashes.begin(), with_slashes.end(), '\\', '/');
    for (auto const& path : {text + "\\clip.mkv", with_slashes}) {
        SCOPED_TRACE(path);
        auto loaded = answer_document(load(path));
        EXPECT_EQ(text_member(loaded, "filename"), "clip.mkv");
        EXPECT_EQ(text_member(loaded, "format"), "Windows Compatible (MKV)");
        auto const expected = base64_encode({reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()});
        EXPECT_EQ(success_json(read_recording(path)), "\"" + expected + "\"");
    }
}

} // namespace
} // namespace reeltwine
