#include "windows_fixture.h"

#include "platform/registration_tool.h"
#include "platform/windows/common/wide_text.h"

namespace reeltwine {
namespace {

using namespace testing;

// On Windows native() is the UTF-16 path, so this gives the UTF-8 text that run_registration_tool
// takes and reports.
std::string utf8(std::filesystem::path const& path) { return utf8_from_wide(path.native()); }

// Copies of the test filter and of the stand-in registration tool in a folder of their own.
class RegistrationTool : public ::testing::Test {
protected:
    // Copies a build output from the test program's folder. copy_file fails if the name is already
    // taken.
    std::filesystem::path copy_of(char const* built, std::wstring const& name)
    {
        auto copy = folder.path() / name;
        std::filesystem::copy_file(program_folder() / built, copy);
        return copy;
    }

    TempFolder folder{L"reeltwine-régistration"};
};

TEST_F(RegistrationTool, TheSystemsRegsvr32ExitsZeroThreeOrFourWithAnEmptyStandardError)
{
    auto filter = copy_of("video_filter.dll", L"filter é.dll");
    auto no_entry = copy_of("softcam.dll", L"softcam.dll"); // a DLL without DllRegisterServer
    struct Case {
        std::filesystem::path dll;
        DWORD exit_code;
    };
    Case const cases[] = {
        {filter, 0},
        {folder.path() / L"missing.dll", 3},
        {no_entry, 4},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.dll.string());
        // The code itself, from the system's regsvr32, so the cases stay what they claim.
        ASSERT_EQ(run_and_wait(system_regsvr32(), L"/s \"" + test.dll.wstring() + L"\""), test.exit_code);
        // An empty tool name selects the default tool, and its success must match regsvr32's own
        // exit code.
        auto run = platform::run_registration_tool("", test.dll);
        ASSERT_TRUE(run.has_value()) << run.error().message;
        EXPECT_EQ(run->succeeded, test.exit_code == 0);
        EXPECT_EQ(run->standard_error, "") << "with /s regsvr32 writes nothing";
    }
    run_and_wait(system_regsvr32(), L"/s /u \"" + filter.wstring() + L"\"");
}

TEST_F(RegistrationTool, NamedToolGetsSlashSAndThePathWholeAndItsStandardErrorIsCarried)
{
    auto tool = copy_of("register_stand_in.exe", L"register_exit_3.exe");
    auto dll = folder.path() / L"drivers é" / L"softcam.dll";
    auto run = platform::run_registration_tool(utf8(tool), dll);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_FALSE(run->succeeded);
    // The path as UTF-8 text, blank and "é" intact; the tool's own bytes unchanged.
    EXPECT_EQ(run->standard_error, "stand-in registration of [/s] [" + utf8(dll) + "] \xe9 \xc3\xa9\n");

    // A copy ending in "_0" exits 0, so the same call must now succeed.
    auto passing = copy_of("register_stand_in.exe", L"register_exit_0.exe");
    run = platform::run_registration_tool(utf8(passing), dll);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_TRUE(run->succeeded);
}

TEST_F(RegistrationTool, AToolThatCannotStartIsAnErrorWithTheSystemsText)
{
    auto run = platform::run_registration_tool(utf8(folder.path() / "missing.exe"), folder.path() / "x.dll");
    ASSERT_TRUE(run.is_error());
    // Only the trailing system code is fixed; the text before it comes from the system.
    EXPECT_TRUE(run.error().message.ends_with("(os error 2)")) << run.error().message;
}

TEST_F(RegistrationTool, ARegsvr32InTheCurrentFolderIsNeverRun)
{
    copy_of("register_stand_in.exe", L"regsvr32.exe"); // would exit 0 with a line on standard error
    auto filter = copy_of("video_filter.dll", L"filter.dll");
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ::SetCurrentDirectoryW(folder.path().c_str());
    // The folder is restored before any assertion. An ASSERT failure returns early and would
    // otherwise leave later tests running in the scratch folder.
    auto run = platform::run_registration_tool("", filter);
    ::SetCurrentDirectoryW(previous);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_TRUE(run->succeeded);
    EXPECT_EQ(run->standard_error, "") << "the stand-in in the current folder ran";
    run_and_wait(system_regsvr32(), L"/s /u \"" + filter.wstring() + L"\"");
}

} // namespace
} // namespace reeltwine
