/*
 * Linux-only loading cases: a named pipe given a video extension, and a file whose name is not
 * valid UTF-8, both created in the fixture's input folder.
 */
#include "video_upload/upload_test_support.h"

#include "video_processor/video_loading.h"

#include <sys/stat.h>

namespace reeltwine {
namespace {

using namespace testing;

class VideoLoadingOnLinux : public UploadTest {
protected:
    Answer load(std::filesystem::path const& path)
    {
        // The path is spliced into the arguments as a JSON string.
        return call("load_video_file", R"({"filePath":)" + json_text(path.string()) + "}");
    }
};

TEST_F(VideoLoadingOnLinux, APipeNamedLikeAVideoDoesNotStallTheLoad)
{
    auto path = inputs() / "pipe.mp4";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A short-read refusal rather than a wait shows that the loader reads the pipe's header and
    // gives up when it comes up short.
    EXPECT_EQ(failure_text(load(path)), "Failed to read file header: failed to fill whole buffer");
}

TEST_F(VideoLoadingOnLinux, APathThatIsNotUtf8IsNamedUnknown)
{
    // 50 bytes with an .avi name. The load must still succeed and only the display name falls
    // back.
    auto invalid = input_file(std::string("bad\xFF.avi"), 50);
    // Not valid UTF-8: JSON cannot carry this path, so the loader is called directly.
    auto info = run_task(load_video_from_path(invalid.string()));
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->filename, "unknown");
}

} // namespace
} // namespace reeltwine
