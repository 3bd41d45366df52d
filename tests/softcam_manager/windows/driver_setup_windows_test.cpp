// Asio before windows.h, which would otherwise bring in the old winsock.h.
#include "softcam_manager/loopback_http_server.h"
#include "windows_fixture.h"

#include "platform/files.h"
#include "softcam_manager/softcam_manager.h"
#include "softcam_manager/softcam_setup.h"
#include "platform/video_devices.h"
#include "support/run_task.h"

#include <algorithm>
#include <sstream>

namespace reeltwine {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr char const* listing_path = "/repos/owner/softcam/releases/latest";

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Standard output of `work`, line by line.
template <class Work>
std::vector<std::string> printed_lines(Work work)
{
    ::testing::internal::CaptureStdout();
    work();
    std::istringstream text(::testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// The whole set-up through WinHTTP, our ZIP reader and the stand-in registration tool,
// into a driver folder with a non-ASCII name.
class WindowsDriverSetup : public ::testing::Test {
protected:
    void SetUp() override { install(server.url(listing_path)); }

    void install(std::string release_api_url,
                 std::string registration_program = files::utf8_from_path(program_folder() / "register_stand_in.exe"))
    {
        install_softcam_manager(manager, SoftcamSetupSettings{
                                             .release_api_url = std::move(release_api_url),
                                             .release_page_url = "https://example.invalid/releases",
                                             .registration_program = std::move(registration_program),
                                             .transfer_limits = {.connect_timeout = 10s, .low_speed_bytes_per_second = 1, .low_speed_time = 10s},
                                         });
    }

    void publish(std::string const& archive_name)
    {
        server.route(listing_path, {.body = R"({"assets":[{"name":"pack.zip","browser_download_url":")" +
                                            server.url("/files/pack.zip") + R"("}]})"});
        server.route("/files/pack.zip", {.body = read_file(program_folder() / "archives" / archive_name)});
    }

    std::string setup_error()
    {
        auto outcome = run_task(setup_softcam_driver());
        return outcome.is_error() ? outcome.error().message : "<succeeded>";
    }

    TempFolder folder{L"reeltwine-dr\u00EFver"};
    LoopbackHttpServer server;
    SoftcamManager manager = SoftcamManager::in_folder(folder.path() / "driver");
};

TEST_F(WindowsDriverSetup, DownloadsUnpacksAndRegistersBothDlls)
{
    publish("release.zip");
    EXPECT_EQ(setup_error(), "<succeeded>");
    EXPECT_EQ(read_file(manager.dll_path_x64), "sixty-four");
    EXPECT_EQ(read_file(manager.dll_path_x86), "thirty-two");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(WindowsDriverSetup, FailuresGiveTheirMessagesAndInstallNothing)
{
    publish("bzip2.zip");
    auto bzip2 = setup_error();
    EXPECT_TRUE(bzip2.find("is compressed with bzip2, which this build cannot unpack") != std::string::npos) << bzip2;
    // Wine passes on the server's reason phrase; the standard one comes from the code's table.
    server.route(listing_path, {.status = 404, .reason = "Nope", .body = "{}"});
    EXPECT_EQ(setup_error(), "Failed to fetch release info: 404 Not Found");
    EXPECT_FALSE(manager.dll_exists());

    std::string address;
    {
        LoopbackHttpServer gone;
        address = gone.url(listing_path);
    }
    install(address);
    // Wine's WinHTTP has no message texts: the code composes its own.
    auto refused = setup_error();
    std::string const prefix = "Request to " + address + " failed: ";
    EXPECT_TRUE(refused.starts_with(prefix) && refused.size() > prefix.size()) << refused;
    EXPECT_FALSE(manager.dll_exists());
}

// Entry names are matched as text, never used as paths: only the two fixed targets are written.
TEST_F(WindowsDriverSetup, EntryNamesThatClimbOrNameADriveWriteOnlyTheTwoTargets)
{
    publish("hostile.zip");
    EXPECT_EQ(setup_error(), "<succeeded>");
    // Both names choose the 64-bit target; the later entry wins, and the 32-bit one is its copy.
    EXPECT_EQ(read_file(manager.dll_path_x64), "root");
    EXPECT_EQ(read_file(manager.dll_path_x86), "root");
    std::vector<std::filesystem::path> written;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        if (entry.is_regular_file())
            written.push_back(entry.path());
    std::ranges::sort(written);
    std::vector<std::filesystem::path> expected{manager.dll_path_x64, manager.dll_path_x86, manager.softcam_dir / ".setup.lock"};
    std::ranges::sort(expected);
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(std::filesystem::exists("C:/softcam.dll"));
    EXPECT_FALSE(std::filesystem::exists(manager.softcam_dir.parent_path() / "x64"));
}

// The set-up through the system's regsvr32 (its name matches the registry lock's filter).
class RegistrationThroughSetup : public WindowsDriverSetup {
protected:
    // The set-up's lines after "Registering softcam DLL files...", up to its last.
    std::vector<std::string> registration_lines(std::string const& archive, std::string const& registration_program)
    {
        std::filesystem::remove_all(manager.softcam_dir);
        publish(archive);
        install(server.url(listing_path), registration_program);
        std::string outcome;
        auto lines = printed_lines([&] { outcome = setup_error(); });
        EXPECT_EQ(outcome, "<succeeded>") << archive;
        auto registering = std::ranges::find(lines, "Registering softcam DLL files...");
        if (registering == lines.end() || lines.back() != "Softcam setup completed successfully") {
            ADD_FAILURE() << archive << ": the set-up did not register and complete";
            return lines;
        }
        return std::vector<std::string>(registering + 1, lines.end() - 1);
    }
    ~RegistrationThroughSetup() override
    {
        for (auto const& dll : {manager.dll_path_x64, manager.dll_path_x86})
            if (std::filesystem::exists(dll))
                run_and_wait(system_regsvr32(), L"/s /u \"" + dll.wstring() + L"\"");
    }
};

TEST_F(RegistrationThroughSetup, TheSystemsRegsvr32RegistersBothOrEachFailureWarnsAndTheSetUpSucceeds)
{
    // Only the 64-bit DLL is in the archive: its copy stands for the 32-bit one (there is
    // no 32-bit Wine to register a real one).
    EXPECT_EQ(registration_lines("registered.zip", ""),
              (std::vector<std::string>{"Successfully registered 64-bit softcam DLL", "Successfully registered 32-bit softcam DLL"}));
    auto listed = platform::list_video_input_devices();
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    std::string const filter = "Cam\u00e9ra de test \u2713 \u76f8\u673a";
    EXPECT_EQ(*listed, (std::vector<std::string>{filter, filter})) << "the filter is registered from both files";
    for (auto const& dll : {manager.dll_path_x64, manager.dll_path_x86})
        ASSERT_EQ(run_and_wait(system_regsvr32(), L"/s /u \"" + dll.wstring() + L"\""), 0u);

    // Exit 3 (the file does not load) and 4 (no DllRegisterServer); with /s regsvr32 writes nothing.
    for (auto archive : {"unloadable.zip", "no_entry.zip"})
        EXPECT_EQ(registration_lines(archive, ""),
                  (std::vector<std::string>{"Warning: Failed to register 64-bit DLL: Failed to register DLL: ",
                                            "Warning: Failed to register 32-bit DLL: Failed to register DLL: "}))
            << archive;

    // What a failing tool writes is carried, made valid UTF-8 and kept on its line.
    std::filesystem::copy_file(program_folder() / "register_stand_in.exe", folder.path() / "register_exit_3.exe");
    auto carried = registration_lines("unloadable.zip", files::utf8_from_path(folder.path() / "register_exit_3.exe"));
    auto said = [](std::filesystem::path const& dll) {
        return "Failed to register DLL: stand-in registration of [/s] [" + files::utf8_from_path(dll) + "] \xEF\xBF\xBD \xC3\xA9\\n";
    };
    EXPECT_EQ(carried, (std::vector<std::string>{"Warning: Failed to register 64-bit DLL: " + said(manager.dll_path_x64),
                                                 "Warning: Failed to register 32-bit DLL: " + said(manager.dll_path_x86)}));

    // A tool that cannot start: a warning with the system's text, then the DLL counts as registered.
    auto unstarted = registration_lines("unloadable.zip", files::utf8_from_path(folder.path() / "missing.exe"));
    ASSERT_EQ(unstarted.size(), 4u);
    std::string const warning = "Warning: DLL registration failed (this might require administrator permissions): ";
    for (std::size_t index : {0u, 2u}) {
        EXPECT_TRUE(unstarted[index].starts_with(warning) && unstarted[index].ends_with(" (os error 2)")) << unstarted[index];
        EXPECT_GT(unstarted[index].size(), warning.size() + std::string(" (os error 2)").size()) << "a system text";
    }
    EXPECT_EQ(unstarted[1], "Successfully registered 64-bit softcam DLL");
    EXPECT_EQ(unstarted[3], "Successfully registered 32-bit softcam DLL");
}

} // namespace
} // namespace reeltwine
