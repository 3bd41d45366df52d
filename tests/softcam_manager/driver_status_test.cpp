/*
 * Tests how the softcam manager finds its driver DLL and how the availability and status commands
 * report it. Each case builds a manager over a temporary folder, or uses none at all, and installs
 * it where the commands look. It then checks the answers as JSON or as raw status text, adding DLL
 * files between calls to see the answers change.
 */
#include "driver_fixture.h"
#include "support/command_calls.h"
#include "support/run_task.h"

#include "softcam_manager/softcam_manager.h"
#include "softcam_manager/softcam_status.h"

namespace reeltwine {
namespace {

using namespace testing;

TEST(DriverManager, PicksTheFirstExistingDllAndReportsItsState)
{
    TempFolder folder;
    auto manager = SoftcamManager::in_folder(folder.path());
    // in_folder fixes both candidate paths from the folder; they must differ or the preference
    // check below would prove nothing.
    ASSERT_NE(manager.dll_path_x64, manager.dll_path_x86);
    EXPECT_EQ(manager.softcam_dir, folder.path());

    auto path = manager.dll_path();
    ASSERT_TRUE(path.is_error());
    EXPECT_EQ(path.error().message, "No softcam DLL found");
    EXPECT_FALSE(manager.dll_exists());

    write_text(manager.dll_path_x86, "x86");
    EXPECT_EQ(manager.dll_path().value(), manager.dll_path_x86);
    EXPECT_TRUE(manager.dll_exists());

    write_text(manager.dll_path_x64, "x64");
    EXPECT_EQ(manager.dll_path().value(), manager.dll_path_x64) << "64-bit is looked at first";

    // A dangling link counts as absent: its metadata cannot be read.
    std::filesystem::remove(manager.dll_path_x64);
    std::filesystem::remove(manager.dll_path_x86);
    // The link is made only after both real files are gone, so no other candidate can make the
    // manager report a DLL.
    std::filesystem::create_symlink(folder.path() / "gone", manager.dll_path_x64);
    EXPECT_FALSE(manager.dll_exists());
}

TEST(DriverCommands, EmptyManagerAnswersFalseAndTheThreeLineStatus)
{
    // With no manager at all, both queries fall back to the not-initialized error text, and setup
    // fails with that same text.
    install_softcam_manager(std::nullopt, {});
    EXPECT_EQ(success_json(call("is_softcam_available")), "false");
    EXPECT_EQ(success_json(call("get_softcam_status")),
              R"("Softcam Available: false\nDLL Path Error: Softcam manager not initialized\n)"
              R"(Status: Not available - run setup_softcam to install\n")");
    EXPECT_EQ(failure_text(call("setup_softcam")), "Softcam manager not initialized");
}

TEST(DriverCommands, PresentDllAnswersTrueAndTheFourLineStatusWithAQuotedPath)
{
    TempFolder folder;
    // A folder name with a quote and a backslash shows the quoted form.
    auto driver_dir = folder.path() / "dri\"ver\\dir";
    std::filesystem::create_directories(driver_dir);
    auto manager = SoftcamManager::in_folder(driver_dir);
    install_softcam_manager(manager, {});

    EXPECT_EQ(success_json(call("is_softcam_available")), "false");
    EXPECT_EQ(success_json(call("get_softcam_status")),
              R"("Softcam Available: false\nDLL Path Error: No softcam DLL found\n)"
              R"(Status: Not available - run setup_softcam to install\n")");

    write_text(manager.dll_path_x64, "dll");
    EXPECT_EQ(success_json(call("is_softcam_available")), "true");
    // Calling the status function directly gives the raw text, so the path's escaping is seen
    // without the JSON layer's own escaping on top.
    auto status = run_task(softcam_status_text());
    EXPECT_EQ(status, "Softcam Available: true\n"
                      "DLL Path: \"" + folder.path().string() + "/dri\\\"ver\\\\dir/softcam_x64.dll\"\n"
                      "DLL Exists: true\n"
                      "Status: Ready to use\n");
}

} // namespace
} // namespace reeltwine
