/*
 * Checks the generated application context: its package identity and version, its single main
 * window, the size of its icon, the asset table it points to, and which plugin commands its
 * permissions allow or refuse. Another test checks that the driver folder (softcam_dir) lies under
 * none of the file scope roots. The file also tests strict semantic-version parsing. Its last test
 * checks how unused_download_path keeps only the last name of a requested file and picks a free
 * name in a folder.
 */
#include "app_base/app_identity.h"
#include "fixture_page.h"
#include "shell/app_context.h"
#include "platform/files.h"
#include "shell/downloads.h"
#include "support/system_differences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace reeltwine {
namespace {

TEST(ApplicationContext, holds_the_fixed_identity_window_and_grants)
{
    auto context = generated_context(fixture_page_assets());
    EXPECT_EQ(context.package.product_name, "reeltwine");
    EXPECT_EQ(context.package.identifier, "com.reeltwine.app");
    EXPECT_EQ(context.package.version.major, 0u);
    EXPECT_EQ(context.package.version.minor, 2u);
    EXPECT_EQ(context.package.version.patch, 0u);
    ASSERT_EQ(context.windows.size(), 1u);
    EXPECT_EQ(context.windows[0].label, "main");
    EXPECT_EQ(context.windows[0].page, "index.html");
    EXPECT_EQ(context.windows[0].title, "reeltwine");
    EXPECT_EQ(context.windows[0].width, 1200.0);
    EXPECT_EQ(context.windows[0].height, 600.0);
    // 1024 bytes of RGBA is 256 pixels at four bytes each.
    EXPECT_EQ(context.default_window_icon_rgba.size(), 1024u);
    EXPECT_EQ(context.assets, &fixture_page_assets());
    for (auto granted : {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:fs|read_dir",
                         "plugin:fs|read_text_file_lines_next", "plugin:fs|write_file"})
        EXPECT_TRUE(is_permitted_plugin_command(context.permissions, granted)) << granted;
    for (auto refused : {"plugin:fs|copy_file", "plugin:fs|rename", "plugin:shell|execute", "plugin:opener|open_path"})
        EXPECT_FALSE(is_permitted_plugin_command(context.permissions, refused)) << refused;
}

TEST(ApplicationContext, the_driver_folder_lies_outside_every_file_system_root)
{
    auto context = generated_context(fixture_page_assets());
    auto driver_folder = context.settings.softcam_dir.lexically_normal();
    // None of the application's own folders holds it, so the scope keeps every one.
    ASSERT_EQ(context.permissions.file_scope.roots, fs_plugin::application_scope(app_identifier).roots);
    for (auto const& root : context.permissions.file_scope.roots) {
        // std::mismatch walks path components. If root_end reached root.end(), every component of
        // the root would match the start of driver_folder, so the root would contain it. For
        // example, /a/b against /a/b/c stops at the end of /a/b.
        auto [root_end, _] = std::mismatch(root.begin(), root.end(), driver_folder.begin(), driver_folder.end());
        EXPECT_NE(root_end, root.end()) << root << " holds " << driver_folder;
    }
}

TEST(ApplicationContext, versions_parse_strictly)
{
    auto version = parse_semantic_version("10.20.30");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, 10u);
    EXPECT_EQ(version->patch, 30u);
    // Refused inputs: empty, fewer or more than three parts, a leading zero, a non-digit, an empty
    // part, a sign, and a pre-release suffix.
    for (auto bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "-1.2.3", "1.2.3-beta"})
        EXPECT_TRUE(parse_semantic_version(bad).is_error()) << bad;
}

TEST(Downloads, never_overwrite_and_keep_only_the_file_name)
{
    namespace fs = std::filesystem;
    // Putting the process id in the folder name keeps concurrent runs from sharing a folder.
    auto folder = fs::temp_directory_path() / ("reeltwine-downloads-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_EQ(unused_download_path(folder, "log.txt"), folder / "log.txt");
    std::ofstream(folder / "log.txt") << "old";
    std::ofstream(folder / "log (1).txt") << "older";
    // log.txt and log (1).txt are taken, so the counter goes on to 2. The number goes before the
    // extension.
    EXPECT_EQ(unused_download_path(folder, "log.txt"), folder / "log (2).txt");
    // The page's names are UTF-8 whatever the system's code page.
    std::ofstream(folder / files::path_from_utf8("\u00e9t\u00e9.txt")) << "old";
    EXPECT_EQ(unused_download_path(folder, "\u00e9t\u00e9.txt"), folder / files::path_from_utf8("\u00e9t\u00e9 (1).txt"));
    if (!test::on_windows) { // Wine makes no symbolic links
        // The link's target does not exist, yet the name counts as taken.
        fs::create_symlink("/nowhere", folder / "dangling");
        EXPECT_EQ(unused_download_path(folder, "dangling"), folder / "dangling (1)");
    }
    EXPECT_EQ(unused_download_path(folder, "../../etc/passwd"), folder / "passwd");
    EXPECT_EQ(unused_download_path(folder, "..\\evil.bat"), folder / "evil.bat");
    // When nothing usable is left, as with an empty name or "..", the name falls back to
    // "download".
    EXPECT_EQ(unused_download_path(folder, ""), folder / "download");
    EXPECT_EQ(unused_download_path(folder, ".."), folder / "download");
    fs::remove_all(folder);
}

} // namespace
} // namespace reeltwine
