/*
 * Checks the two scope helpers of the file-system plugin against real folders under the system
 * temporary folder. The first test gives without_roots_holding a scope of an application data
 * folder and a config folder, then a driver folder spelled in many ways, and checks which roots
 * remain. The second checks that application_scope, given an identifier beyond ASCII, gives
 * absolute, distinct folders, each named by that identifier.
 */
#include "shell/plugins/file_scope.h"
#include "shell/plugins/file_system.h"
#include "support/system_differences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace reeltwine {
namespace {

namespace fs = std::filesystem;

// However the driver folder's path is spelled, no folder of the scope may hold it (the
// program loads the driver library from there). Links are Linux's own case.
TEST(FileScope, a_folder_that_holds_the_driver_folder_leaves_the_scope)
{
    auto base = fs::temp_directory_path() / "reeltwine-driver-folder-scope";
    // Cleared first, so a tree left by an earlier run that stopped midway cannot change what the
    // cases find.
    fs::remove_all(base);
    auto root = base / "data" / "com.reeltwine.app";
    auto config = base / "config" / "com.reeltwine.app";
    // Only the data root is made. The config root never exists on disk, yet every expected result
    // keeps it.
    fs::create_directories(root);
    struct Case {
        fs::path driver_folder;
        bool root_kept;
    };
    // Each case names a driver folder and whether the data root survives it. The root itself,
    // anything below it, a path not yet made, and paths through ".." or "." all count as held. A
    // sibling whose name only starts with the root's name, or the root's parent, does not.
    std::vector<Case> cases{
        {root / "softcam", false},
        {root, false},
        {root / "", false},
        {root / "not" / "made" / "yet", false},
        {base / "data" / "x" / ".." / "com.reeltwine.app" / "softcam", false},
        {base / "data" / "." / "com.reeltwine.app" / "softcam", false},
        {base / "data" / "com.reeltwine.app.softcam", true},
        {base / "data", true},
    };
    if (test::on_windows) { // either separator, and any case
        // generic_string gives forward slashes, so this is the first case with the other
        // separator.
        cases.push_back({fs::path((root / "softcam").generic_string()), false});
        cases.push_back({base / "DATA" / "COM.REELTWINE.APP" / "softcam", false});
    }
    for (auto const& scope_case : cases) {
        auto narrowed =
            fs_plugin::without_roots_holding(fs_plugin::Scope{.roots = {root, config}}, scope_case.driver_folder);
        // The config root holds none of these paths, so it stays in every case and comes after the
        // data root.
        auto expected = scope_case.root_kept ? std::vector<fs::path>{root, config} : std::vector<fs::path>{config};
        EXPECT_EQ(narrowed.roots, expected) << scope_case.driver_folder;
    }
    fs::remove_all(base);
}

TEST(FileScope, the_application_folders_are_absolute_distinct_and_named_by_the_identifier)
{
    // The identifier is UTF-8 text, and the check below expects the same name back as a u8 path.
    auto roots = fs_plugin::application_scope("com.example.t\xc3\xa9st").roots;
    ASSERT_FALSE(roots.empty());
    for (auto const& root : roots) {
        EXPECT_TRUE(root.is_absolute()) << root;
        EXPECT_EQ(root.filename(), fs::path(u8"com.example.t\u00e9st")) << root;
    }
    // Sorting puts equal paths side by side, so adjacent_find reaching the end means no two roots
    // are the same.
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(std::adjacent_find(roots.begin(), roots.end()), roots.end());
}

} // namespace
} // namespace reeltwine
