/*
 * Starts the host program as a child process through std::system, giving it a one-line JSON
 * command on standard input and settings on its command line. The settings point at a loopback
 * release server and a logging registration tool. The test then checks the answer file for the
 * command's null result, the DLL extracted into the configured folder, and two registrations, one
 * per DLL path, since the lone DLL is copied to the other path.
 */
#include "driver_fixture.h"
#include "loopback_http_server.h"
#include "zip_fixtures.h"

#include <cstdlib>

namespace reeltwine {
namespace {

using namespace testing;

// The host hands its settings to the driver code before the first call runs.
TEST(DriverHost, SettingsReachTheDriverSetUp)
{
    TempFolder folder;
    LoopbackHttpServer server;
    auto archive = zip_archive({{"softcam.dll", "dll"}});
    server.route("/repos/o/r/releases/latest",
                 {.body = R"({"assets":[{"name":"d.zip","browser_download_url":")" + server.url("/d.zip") + R"("}]})"});
    server.route("/d.zip", {.body = std::string(archive.begin(), archive.end())});
    auto tool = write_registration_tool(folder.path(), 0);
    auto driver_dir = folder.path() / "driver";
    write_text(folder.path() / "input", R"({"id":1,"cmd":"setup_softcam","args":{}})"
                                        "\n");

    auto command = std::string("'") + REELTWINE_HOST_PROGRAM + "' --answers '" + (folder.path() / "answers").string() +
                   "' --setting softcam_dir='" + driver_dir.string() + "' --setting softcam_release_api_url='" +
                   server.url("/repos/o/r/releases/latest") + "' --setting regsvr32_program='" + tool.string() +
                   "' < '" + (folder.path() / "input").string() + "' > /dev/null";
    // std::system returns 0 here only when the shell and the program both exit with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_text(folder.path() / "answers"), "{\"id\":1,\"ok\":null}\n");
    EXPECT_EQ(read_text(driver_dir / "softcam_x64.dll"), "dll");
    EXPECT_EQ(registration_log(folder.path()).size(), 2u);
}

} // namespace
} // namespace reeltwine
