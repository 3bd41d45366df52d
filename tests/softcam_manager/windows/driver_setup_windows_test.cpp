// Asio before windows.h, which would otherwise bring in the old winsock.h.
#include "softcam_manager/loopback_http_server.h"
#include "windows_fixture.h"

#include "platform/files.h"
#include "softcam_manager/softcam_manager.h"
#include "softcam_manager/softcam_setup.h"
#include "support/run_task.h"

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

// The whole set-up through WinHTTP, our ZIP reader and the stand-in registration tool,
// into a driver folder with a non-ASCII name.
class WindowsDriverSetup : public ::testing::Test {
protected:
    void SetUp() override { install(server.url(listing_path)); }

    void install(std::string release_api_url)
    {
        install_softcam_manager(manager, SoftcamSetupSettings{
                                             .release_api_url = std::move(release_api_url),
                                             .release_page_url = "https://example.invalid/releases",
                                             .registration_program = files::utf8_from_path(program_folder() / "register_stand_in.exe"),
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

} // namespace
} // namespace reeltwine
