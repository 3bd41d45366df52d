/*
 * Runs the full softcam set-up against a LoopbackHttpServer that serves a release listing and an
 * archive, using a scratch driver folder and an optional logging registration tool. The
 * DriverSetup fixture re-installs the manager's settings through install, which SetUp calls with
 * no tool. publish routes a listing whose single asset points at the archive. Tests run the set-up
 * either directly through run_task with stdout captured, or as the setup_softcam command through
 * call. They then check the returned message, the printed lines, the files in the driver folder,
 * the server's requests and the tool's log, covering success, listing and download failures,
 * stalls, overlapping set-ups and failing registration.
 */
#include "driver_fixture.h"
#include "loopback_http_server.h"
#include "zip_fixtures.h"
#include "support/command_calls.h"
#include "support/run_task.h"

#include "shell/plugins/plugin_calls.h"
#include "softcam_manager/softcam_setup.h"

#include <algorithm>
#include <future>
#include <thread>

namespace reeltwine {
namespace {

using namespace testing;

constexpr char const* listing_path = "/repos/owner/softcam/releases/latest";

using namespace std::chrono_literals;

// Stall limits short enough that a stalled transfer ends within seconds.
constexpr TransferLimits quick_limits{.connect_timeout = 2s, .low_speed_bytes_per_second = 1024, .low_speed_time = 2s};

// A driver folder, a release server and the registration tool, all the test's own.
class DriverSetup : public ::testing::Test {
protected:
    // Every test starts with settings for this server and no registration program; tests that need
    // a tool or other limits call install again.
    void SetUp() override { install(""); }

    // Each call replaces the settings installed for manager, so the next set-up or command uses
    // whatever was installed last.
    void install(std::string registration_program, TransferLimits limits = quick_limits)
    {
        install_softcam_manager(manager, SoftcamSetupSettings{
                                             .release_api_url = server.url(listing_path),
                                             .release_page_url = "https://example.invalid/releases",
                                             .registration_program = std::move(registration_program),
                                             .transfer_limits = limits,
                                         });
    }

    // A listing whose only asset is the archive, served at /files/pack.zip.
    void publish(Bytes const& archive)
    {
        server.route(listing_path, listing());
        server.route("/files/pack.zip", {.body = std::string(archive.begin(), archive.end())});
    }
    // The listing's single asset is named pack.zip and points at /files/pack.zip on this server.
    HttpReply listing()
    {
        return {.body = R"({"assets":[{"name":"pack.zip","browser_download_url":")" + server.url("/files/pack.zip") +
                        R"("}]})"};
    }

    struct Run {
        Result<void> outcome;
        std::vector<std::string> lines;
    };
    // The outcome is computed before lines() ends the capture, so every line the set-up prints is
    // kept.
    Run run_setup()
    {
        StdoutCapture output;
        auto outcome = run_task(setup_softcam_driver());
        return Run{std::move(outcome), output.lines()};
    }

    std::string error_of(Run const& run)
    {
        // A successful run gives "<succeeded>", so comparing it with an expected error message
        // still fails with readable output.
        return run.outcome.is_error() ? run.outcome.error().message : "<succeeded>";
    }

    TempFolder folder;
    LoopbackHttpServer server;
    // Initialised after folder, whose path it needs, because of declaration order.
    SoftcamManager manager = SoftcamManager::in_folder(folder.path() / "driver");
};

TEST_F(DriverSetup, DownloadsUnpacksAndRegistersBothDlls)
{
    auto tool = write_registration_tool(folder.path(), 0);
    install(tool.string());
    // README.md is skipped. The two DLLs use different compression methods, and "Win32" in a name
    // selects the x86 path.
    auto archive = zip_archive({{"README.md", "read me"},
                                {"pkg/x64/softcam.dll", "sixty-four", LibzipMethod::Deflated},
                                {"pkg/Win32/softcam.dll", "thirty-two", LibzipMethod::Stored}});
    auto download = server.url("/download/pack.zip");
    // Of the four assets, notes.txt is not a zip and driver.ZIP does not match the lowercase
    // suffix. pack.zip is the first match, so later.zip is never fetched.
    server.route(listing_path,
                 {.body = R"({"assets":[{"name":"notes.txt","browser_download_url":"x"},)"
                          R"({"name":"driver.ZIP","browser_download_url":"y"},)"
                          R"({"name":"pack.zip","browser_download_url":")" + download + R"("},)"
                          R"({"name":"later.zip","browser_download_url":"z"}]})"});
    // The address redirects, as release downloads do.
    server.route("/download/pack.zip", HttpReply::redirect("/files/pack.zip"));
    server.route("/files/pack.zip", {.body = std::string(archive.begin(), archive.end())});

    auto run = run_setup();
    ASSERT_TRUE(run.outcome.has_value()) << error_of(run);
    EXPECT_EQ(read_text(manager.dll_path_x64), "sixty-four");
    EXPECT_EQ(read_text(manager.dll_path_x86), "thirty-two");
    std::vector<std::string> expected{
        "Setting up softcam virtual camera...",
        "Fetching latest softcam release...",
        "Downloading softcam from: " + download,
        std::string("Extracting pkg/x64/softcam.dll to ") + "\"" + manager.dll_path_x64.string() + "\"",
        std::string("Extracting pkg/Win32/softcam.dll to ") + "\"" + manager.dll_path_x86.string() + "\"",
        "Registering softcam DLL files...",
        "Successfully registered 64-bit softcam DLL",
        "Successfully registered 32-bit softcam DLL",
        "Softcam setup completed successfully",
    };
    EXPECT_EQ(run.lines, expected);
    // The tool ran twice with /s and one path each, 64-bit first.
    EXPECT_EQ(registration_log(folder.path()),
              (std::vector<std::string>{"/s " + manager.dll_path_x64.string(), "/s " + manager.dll_path_x86.string()}));
    auto requests = server.requests();
    // Three requests were made: the listing, the redirecting address and the archive itself. Each
    // carries the client's user agent.
    ASSERT_EQ(requests.size(), 3u);
    for (auto const& request : requests)
        EXPECT_EQ(request.user_agent, "ReelTwine/1.0") << request.path;

    // Now the driver is there: a second set-up asks nobody and registers nothing.
    auto again = run_setup();
    EXPECT_TRUE(again.outcome.has_value());
    EXPECT_EQ(again.lines, (std::vector<std::string>{"Setting up softcam virtual camera...",
                                                     "Softcam DLL already available"}));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(registration_log(folder.path()).size(), 2u);
}

TEST_F(DriverSetup, ReleaseAndDownloadFailuresGiveTheirMessages)
{
    struct Case {
        char const* what;
        HttpReply listing;
        HttpReply download;
        std::string expected; // exact, or the start of the client's own text
        bool prefix_only = false;
    };
    auto zip_url = server.url("/files/pack.zip");
    // Wraps an assets value in a listing, so each case shows only what it changes.
    auto listing_of = [&](std::string assets) { return HttpReply{.body = R"({"assets":)" + assets + "}"}; };
    HttpReply good_download{.body = "unused"};
    // The reason phrase in a message comes from the status code, not from the server: 404 with
    // "Nope" reads "Not Found", and 599 reads "<unknown status code>". Only the first asset whose
    // name ends in .zip is used, so a null address there fails even though a usable second zip
    // follows. Items that are not objects and names that are not strings are passed over. A
    // declared length of 300 << 20 bytes is refused under the 256 MiB limit even though only two
    // bytes are sent.
    Case const cases[] = {
        {"listing 404", {.status = 404, .reason = "Nope", .body = "{}"}, good_download,
         "Failed to fetch release info: 404 Not Found"},
        {"status without a standard reason", {.status = 599, .reason = "Odd"}, good_download,
         "Failed to fetch release info: 599 <unknown status code>"},
        {"not JSON", {.body = "<html>rate limited</html>"}, good_download,
         "Failed to decode the response body: ", true},
        {"truncated listing", {.body = R"({"assets":[)", .declared_length = 500}, good_download,
         "Failed to read the response body: ", true},
        {"assets is an object", listing_of(R"({"name":"pack.zip"})"), good_download, "No assets found in release"},
        {"listing is a list", {.body = R"([{"assets":[]}])"}, good_download, "No assets found in release"},
        {"no assets key", {.body = R"({"name":"v1"})"}, good_download, "No assets found in release"},
        {"no .zip name", listing_of(R"([{"name":"notes.txt"},{"name":"driver.ZIP"},7,{"name":3}])"), good_download,
         "No ZIP file found in release assets"},
        {"empty assets", listing_of("[]"), good_download, "No ZIP file found in release assets"},
        {"first zip lacks its address",
         listing_of(R"([{"name":"a.zip","browser_download_url":null},{"name":"b.zip","browser_download_url":")" +
                    zip_url + R"("}])"),
         good_download, "No download URL found"},
        {"download 500", listing_of(R"([{"name":"a.zip","browser_download_url":")" + zip_url + R"("}])"),
         {.status = 500, .reason = "Oops"}, "Failed to download softcam: 500 Internal Server Error"},
        {"download is not a ZIP", listing_of(R"([{"name":"a.zip","browser_download_url":")" + zip_url + R"("}])"),
         {.body = "this is not an archive"}, "Not a zip archive"},
        {"download beyond the body limit",
         listing_of(R"([{"name":"a.zip","browser_download_url":")" + zip_url + R"("}])"),
         {.body = "PK", .declared_length = std::size_t{300} << 20}, "Response body is larger than 256 MiB"},
        {"download address of another scheme",
         listing_of(R"([{"name":"a.zip","browser_download_url":"file:///etc/passwd"}])"), good_download,
         "Request to file:///etc/passwd failed: ", true},
        {"listing redirects to a file", HttpReply::redirect("file:///etc/passwd"), good_download,
         "Request to " + server.url(listing_path) + " failed: ", true},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        // Both routes are replaced in every case, so no reply carries over from the previous case.
        server.route(listing_path, test.listing);
        server.route("/files/pack.zip", test.download);
        auto run = run_setup();
        auto message = error_of(run);
        // Prefix cases also require text after the prefix, so the client's own reason must be
        // present and non-empty.
        if (test.prefix_only)
            EXPECT_TRUE(message.starts_with(test.expected) && message.size() > test.expected.size()) << message;
        else
            EXPECT_EQ(message, test.expected);
        // No failing case leaves a DLL behind.
        EXPECT_FALSE(manager.dll_exists());
    }
}

TEST_F(DriverSetup, UnreachableServerGivesTheClientsText)
{
    std::string address;
    {
        LoopbackHttpServer gone;
        address = gone.url(listing_path);
    }
    // Only the release address is set; every other setting keeps its default.
    install_softcam_manager(manager, {.release_api_url = address});
    auto run = run_setup();
    EXPECT_TRUE(error_of(run).starts_with("Request to " + address + " failed: ")) << error_of(run);
}

// A server that stalls ends the set-up with the client's text once the stall limits are
// reached; a download that is slow but keeps moving is not cut off.
TEST_F(DriverSetup, StalledTransfersEndTheSetUpAndSlowOnesFinish)
{
    UnacceptingListener full_queue;
    auto zip_url = server.url("/files/pack.zip");
    struct Case {
        char const* what;
        std::string listing_url;
        HttpReply listing;
        std::string expected_start;
    };
    // A held reply is accepted but never answered. The trickle sends 1 byte every 2 s, about 0.5
    // B/s, against quick_limits' floor of 1024 B/s over 2 s, so it is cut off while the body is
    // being read. The third case points at full_queue instead of the server.
    Case const cases[] = {
        {"accepts and never answers", server.url(listing_path), {.held = true},
         "Request to " + server.url(listing_path) + " failed: "},
        {"trickles a byte every two seconds", server.url(listing_path),
         {.body = R"({"assets":[]}                                )", .piece_size = 1, .piece_interval = 2s},
         "Failed to read the response body: "},
        {"never completes the connection", full_queue.url(listing_path), {},
         "Request to " + full_queue.url(listing_path) + " failed: "},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        server.route(listing_path, test.listing);
        // Each case installs its own listing address together with quick_limits, so the stall
        // limits apply.
        install_softcam_manager(manager, {.release_api_url = test.listing_url, .transfer_limits = quick_limits});
        // The set-up runs on another thread so that one which never ends shows up as a failed 60 s
        // wait.
        std::future<Run> setup = std::async(std::launch::async, [this] { return run_setup(); });
        ASSERT_EQ(setup.wait_for(60s), std::future_status::ready) << "the set-up still waits on the server";
        auto message = error_of(setup.get());
        EXPECT_TRUE(message.starts_with(test.expected_start) && message.size() > test.expected_start.size()) << message;
    }

    // 2 KiB/s, above the limit, for longer than the limit's time.
    std::string dll(8 << 10, 'x');
    auto archive = zip_archive({{"softcam.dll", dll}});
    server.route(listing_path, listing());
    // 512 bytes every 250 ms is 2048 B/s, twice the 1024 B/s floor, so this transfer keeps moving
    // fast enough not to be cut off.
    server.route("/files/pack.zip", {.body = std::string(archive.begin(), archive.end()), .piece_size = 512,
                                     .piece_interval = 250ms});
    // Restores the fixture's listing address and quick_limits after the per-case settings above.
    install("");
    auto slow = run_setup();
    ASSERT_TRUE(slow.outcome.has_value()) << error_of(slow);
    EXPECT_EQ(read_text(manager.dll_path_x64), dll);
}

// A set-up that starts while another runs waits for that one's outcome.
TEST_F(DriverSetup, OverlappingSetUpsShareOneDownload)
{
    auto archive = zip_archive({{"softcam.dll", "dll"}});
    publish(archive);
    // The listing reply is held, so the first set-up stays in flight while the second one starts.
    server.route(listing_path, {.held = true});
    StdoutCapture output;
    auto first = std::async(std::launch::async, [] { return call("setup_softcam"); });
    // Waits until the first set-up's listing request has reached the server.
    ASSERT_TRUE(server.wait_for_requests(1));
    auto second = std::async(std::launch::async, [] { return call("setup_softcam"); });
    std::this_thread::sleep_for(300ms); // lets the second set-up reach the running one
    // Completes the held request with the published listing; publish has already routed the
    // archive.
    server.release_held(listing());

    EXPECT_EQ(success_json(first.get()), "null");
    EXPECT_EQ(success_json(second.get()), "null");
    EXPECT_EQ(read_text(manager.dll_path_x64), "dll");
    auto requests = server.requests();
    // Two requests in all, one listing and one download, show that the second set-up joined the
    // first instead of fetching on its own.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, listing_path);
    EXPECT_EQ(requests[1].path, "/files/pack.zip");
    auto lines = output.lines();
    auto count = [&lines](std::string_view line) { return std::ranges::count(lines, line); };
    // Each call prints its opening line, but only the running set-up fetches and reports
    // completion.
    EXPECT_EQ(count("Setting up softcam virtual camera..."), 2);
    EXPECT_EQ(count("Fetching latest softcam release..."), 1);
    EXPECT_EQ(count("Softcam setup completed successfully"), 1);
}

// Calls a granted file-system command the way the window does.
std::future<Answer> file_system_call(std::string command, std::filesystem::path const& path,
                                     std::filesystem::path const& scope_root)
{
    // File commands are granted only within scope_root.
    auto services = std::make_shared<PluginServices const>(PluginServices{.file_scope = {.roots = {scope_root}}});
    // The answer channel fulfils this promise. It is held by shared pointer so it outlives this
    // function when the answer arrives later.
    auto settled = std::make_shared<std::promise<Answer>>();
    auto answer = settled->get_future();
    PageCall page_call{
        .command = std::move(command),
        .payload = JsonArguments{R"({"path":")" + path.string() + R"("})"},
        .answer = AnswerChannel([settled](Answer answer) { settled->set_value(std::move(answer)); }),
        .app = test_app(),
    };
    // dispatch_plugin_call is expected to return true, meaning it accepted this command.
    EXPECT_TRUE(dispatch_plugin_call(page_call, services));
    return answer;
}

TEST_F(DriverSetup, StalledSetUpsLeaveFileCallsAndRecordingReadsAnswered)
{
    // The limits the program runs with: the set-ups stall until the server lets go.
    install("", TransferLimits{});
    // Every set-up started below hangs on this held listing until release_held.
    server.route(listing_path, {.held = true});
    write_text(folder.path() / "take.webm", "webm");
    StdoutCapture quiet;
    std::vector<std::future<Answer>> setups;
    // Sixteen set-ups are waiting on the stalled listing at once when the file call and the
    // recording read are made.
    for (int index = 0; index < 16; ++index)
        setups.push_back(std::async(std::launch::async, [] { return call("setup_softcam"); }));
    ASSERT_TRUE(server.wait_for_requests(1));

    // The file call and the recording read must each answer within 20 s while the set-ups are
    // still waiting.
    auto exists = file_system_call("plugin:fs|exists", folder.path() / "take.webm", folder.path());
    ASSERT_EQ(exists.wait_for(20s), std::future_status::ready) << "the file call waits behind the downloads";
    EXPECT_EQ(success_json(exists.get()), "true");
    auto recording = std::async(std::launch::async, [&] {
        return call("get_recorded_video_base64", R"({"path":")" + (folder.path() / "take.webm").string() + R"("})");
    });
    ASSERT_EQ(recording.wait_for(20s), std::future_status::ready) << "the recording read waits behind the downloads";
    // The recording comes back as the base64 text of the four bytes written above.
    EXPECT_EQ(success_json(recording.get()), R"("d2VibQ==")");
    // Every set-up is still pending after those two answers.
    for (auto& setup : setups)
        EXPECT_EQ(setup.wait_for(0s), std::future_status::timeout) << "a set-up ended before the server answered";

    // A set-up that came too late to join asks again and is refused at once too.
    HttpReply refusal{.status = 503, .reason = "Service Unavailable"};
    // The route is changed before the held request is released, so a set-up that sends its own
    // request afterwards also gets the 503.
    server.route(listing_path, refusal);
    server.release_held(refusal);
    for (auto& setup : setups)
        EXPECT_EQ(failure_text(setup.get()), "Failed to fetch release info: 503 Service Unavailable");
}

TEST_F(DriverSetup, RegistrationFailuresOnlyWarn)
{
    publish(zip_archive({{"softcam.dll", "dll"}}));
    // The tool exits with 3 and writes "access denied" plus the byte from printf's \377 escape to
    // standard error.
    auto tool = write_registration_tool(folder.path(), 3, "access denied \\377");
    install(tool.string());
    auto run = run_setup();
    // Registration failures leave the outcome successful.
    ASSERT_TRUE(run.outcome.has_value()) << error_of(run);
    ASSERT_GE(run.lines.size(), 4u);
    // The last four lines hold the two warnings. Each carries the tool's standard error, with the
    // single 0377 byte replaced by the three bytes written in the expected line.
    std::vector<std::string> tail(run.lines.end() - 4, run.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "Registering softcam DLL files...",
                        "Warning: Failed to register 64-bit DLL: Failed to register DLL: access denied \xEF\xBF\xBD",
                        "Warning: Failed to register 32-bit DLL: Failed to register DLL: access denied \xEF\xBF\xBD",
                        "Softcam setup completed successfully",
                    }));
}

TEST_F(DriverSetup, ToolThatCannotStartWarnsThenCountsAsRegistered)
{
    struct Case {
        std::string program;
        std::string reason;
    };
    // A bare name is never looked up on PATH, even with a namesake there.
    auto path_folder = folder.path() / "bin";
    std::filesystem::create_directories(path_folder);
    auto namesake = write_registration_tool(path_folder, 0);
    // Named regsvr32 and placed first on PATH, this tool would log a line if it ever ran.
    std::filesystem::rename(namesake, path_folder / "regsvr32");
    std::string saved_path = std::getenv("PATH");
    ::setenv("PATH", (path_folder.string() + ":" + saved_path).c_str(), 1);

    Case const cases[] = {
        {"", "regsvr32 is not available on this platform"},
        {"regsvr32", "No such file or directory (os error 2)"},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.program);
        // The driver folder is cleared so each case downloads again instead of finding the DLL
        // already available.
        std::filesystem::remove_all(manager.softcam_dir);
        // The archive holds only an x86 DLL, so the x64 path gets the copy.
        publish(zip_archive({{"pkg/x86/softcam.dll", "dll"}}));
        install(test.program);
        auto run = run_setup();
        ASSERT_TRUE(run.outcome.has_value()) << error_of(run);
        std::string warning = "Warning: DLL registration failed (this might require administrator permissions): " + test.reason;
        ASSERT_GE(run.lines.size(), 7u);
        std::vector<std::string> tail(run.lines.end() - 7, run.lines.end());
        // A tool that cannot start gives a warning and is still reported as registered, once for
        // each DLL.
        EXPECT_EQ(tail, (std::vector<std::string>{
                            "Copying x86 DLL to x64 path for compatibility",
                            "Registering softcam DLL files...",
                            warning, "Successfully registered 64-bit softcam DLL",
                            warning, "Successfully registered 32-bit softcam DLL",
                            "Softcam setup completed successfully",
                        }));
    }
    ::setenv("PATH", saved_path.c_str(), 1);
    // An empty log shows the PATH namesake never ran.
    EXPECT_TRUE(registration_log(path_folder).empty());
}

TEST_F(DriverSetup, SetupsAtTheSameTimeBothInstallWholeFiles)
{
    // 3 << 20 is 3145728 bytes, and each DLL adds its own two-character suffix after that.
    std::string big(3 << 20, 'd');
    publish(zip_archive({{"x64/softcam.dll", big + "64"}, {"x86/softcam.dll", big + "86"}}));
    StdoutCapture quiet;
    auto first = std::async(std::launch::async, [] { return call("setup_softcam"); });
    auto second = std::async(std::launch::async, [] { return call("setup_softcam"); });
    EXPECT_EQ(success_json(first.get()), "null");
    EXPECT_EQ(success_json(second.get()), "null");
    // After two set-ups run at the same time, each DLL is whole and ends with its own suffix.
    EXPECT_EQ(read_text(manager.dll_path_x64), big + "64");
    EXPECT_EQ(read_text(manager.dll_path_x86), big + "86");
    // Only the two DLLs and the lock file: no staging file left behind.
    std::size_t files = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(manager.softcam_dir))
        ++files;
    EXPECT_EQ(files, 3u);
}

TEST_F(DriverSetup, CommandAnswersNullOrTheMessage)
{
    StdoutCapture quiet;
    // With nothing published, the server answers the listing request with 404 Not Found, and the
    // command returns that as its failure text.
    EXPECT_EQ(failure_text(call("setup_softcam")), "Failed to fetch release info: 404 Not Found");
    publish(zip_archive({{"softcam.dll", "dll"}}));
    EXPECT_EQ(success_json(call("setup_softcam")), "null");
    // Once a set-up has succeeded, the availability command answers true.
    EXPECT_EQ(success_json(call("is_softcam_available")), "true");
}

} // namespace
} // namespace reeltwine
