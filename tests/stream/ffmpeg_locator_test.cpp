/*
 * Tests locate_ffmpeg, which looks for ffmpeg/ffmpeg.exe under the application's resource folder.
 * When the program is missing, the error names the full path. Any existing entry is accepted, even
 * a folder, while a dangling link counts as missing. An empty resource folder is reported, and the
 * build's bundled copy is found and runs.
 */
#include "video_processor/ffmpeg_locator.h"

#include "stream_test_support.h"

#include <fstream>

namespace reeltwine {
namespace {

AppHandle app_with_resources(std::filesystem::path folder)
{
    // Only resource_dir matters here; settings are left empty.
    return AppHandle(std::make_shared<Application const>(Application{.resource_dir = std::move(folder), .settings = {}}));
}

TEST(LocateFfmpeg, FindsAnythingAtTheBundledPathAndNamesTheFullPathWhenMissing)
{
    testing::TestFolder folder;
    auto resources = folder.path() / "resources";
    auto program = resources / "ffmpeg" / "ffmpeg.exe";
    std::filesystem::create_directories(resources / "ffmpeg");

    auto missing = locate_ffmpeg(app_with_resources(resources));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message, "bundled ffmpeg.exe not found at " + files::utf8_from_path(program));

    std::ofstream(program) << "#!/bin/sh\n";
    // The file's content is not checked; only its presence.
    EXPECT_EQ(locate_ffmpeg(app_with_resources(resources)).value(), program);

    // Only existence counts: a folder of that name is found, a dangling link is not.
    std::filesystem::remove(program);
    std::filesystem::create_directory(program);
    EXPECT_EQ(locate_ffmpeg(app_with_resources(resources)).value(), program);
    if (!test::on_windows) { // links need rights that a Windows user may not have
        std::filesystem::remove(program);
        std::filesystem::create_symlink(folder.path() / "nowhere", program);
        // A link to a target that does not exist counts as missing, so existence is judged through
        // the link.
        EXPECT_TRUE(locate_ffmpeg(app_with_resources(resources)).is_error());
    }
}

TEST(LocateFfmpeg, AnUnknownResourceFolderIsReported)
{
    // An empty path is reported as an unknown resource folder.
    auto located = locate_ffmpeg(app_with_resources({}));
    ASSERT_TRUE(located.is_error());
    EXPECT_EQ(located.error().message, "resource_dir(): the resource folder is unknown");
}

TEST(LocateFfmpeg, TheBuildBundlesAWorkingFfmpegBesideTheExecutables)
{
    REELTWINE_SKIP_ON_WINDOWS("no Windows ffmpeg is bundled");
    auto bundled = std::filesystem::path(REELTWINE_BUILD_DIR) / "bin" / "ffmpeg" / "ffmpeg.exe";
    // The resource folder is bin, two parents up from the program.
    EXPECT_EQ(locate_ffmpeg(app_with_resources(bundled.parent_path().parent_path())).value(), bundled);
    // std::system returns 0 only when the quoted program ran -version and exited 0; the quotes
    // keep spaces in the build path together.
    EXPECT_EQ(std::system(("'" + bundled.string() + "' -hide_banner -version > /dev/null").c_str()), 0);
}

} // namespace
} // namespace reeltwine
