/*
 * Tests that run a camera host process, send it commands such as start_virtual_camera,
 * send_frame_to_virtual_camera and stop_virtual_camera, and check the answers. Each answer is a
 * string that begins with "ok:" or "err:". The tests also check the frames the driver received and
 * the host's standard output and error. Each test gets its own temporary folder, made in SetUp and
 * removed in TearDown, and host() starts a CameraHost there with a chosen driver library.
 * SlowDriverCalls derives from the same fixture and sets one environment variable, which makes the
 * test driver's camera creation or deletion sleep. The tests then time calls against the `prompt`
 * bound.
 */
#include "common/base64.h"
#include "common/uuid.h"
#include "support/system_differences.h"
#include "virtual_camera/camera_host.h"
#include "virtual_camera/jpeg_conversion.h"
#include "virtual_camera/picture_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace reeltwine {
namespace {

using namespace std::chrono_literals;
using testing::CameraHost;
using testing::eventually;
using testing::netpbm;
using testing::pattern;

// The arguments are joined by plain string concatenation. For example, (16, 8, 50, "Desk cam")
// gives {"config":{"width":16,"height":8,"fps":50,"camera_name":"Desk cam"}}.
std::string start_arguments(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::string const& name)
{
    return R"({"config":{"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) + R"(,"fps":)" +
           std::to_string(fps) + R"(,"camera_name":")" + name + R"("}})";
}

// Any bytes are base64-encoded into frameData, including bytes that are no picture at all. The
// tests rely on this to send undecodable frames, and the send still answers "ok:null".
std::string frame_arguments(std::vector<std::uint8_t> const& frame)
{
    return R"({"frameData":")" + base64_encode(frame) + R"("})";
}

// Swaps the first and third byte of each three-byte pixel, turning RGB into BGR; if the size is
// not a multiple of three, the last one or two bytes are left as they are. The vector is taken by
// value, so the caller's pixels stay in RGB.
std::vector<std::uint8_t> rgb_to_bgr(std::vector<std::uint8_t> pixels)
{
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

// Counts matches that do not overlap, because each search resumes after the previous match. For
// example, "aa" counts once in "aaa".
std::size_t count_of(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// True when `lines` appear in `text` in this order (others may come between).
bool in_order(std::string const& text, std::vector<std::string> const& lines)
{
    std::size_t at = 0;
    for (auto const& line : lines) {
        // The appended "\n" means each entry must be followed by a line end, so an entry cannot
        // match text in the middle of a longer line.
        at = text.find(line + "\n", at);
        if (at == std::string::npos)
            return false;
        // The next search starts at the newline just matched, so a repeated entry needs a second
        // occurrence further on.
        at += line.size();
    }
    return true;
}

// The exact answer that send_frame_to_virtual_camera gives once the task behind the camera has
// ended.
std::string const channel_closed = "err:Failed to send frame to virtual camera: channel closed. This usually means the "
                                   "virtual camera process has stopped. Error: channel closed";

class FrameSender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name joins a fresh UUID with the test's name, so concurrent runs or repeated tests
        // never share a folder. remove_all clears anything that might already be at that path.
        m_folder = std::filesystem::temp_directory_path() /
                   ("reeltwine-camera-" + new_uuid_v4() + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
    }
    void TearDown() override
    {
        // remove_folder returns an error code. A failure is reported with its message but does not
        // stop the test.
        auto error = test::remove_folder(m_folder);
        EXPECT_FALSE(error) << error.message();
    }

    // A host beside this driver library (the recording build by default).
    CameraHost host(std::filesystem::path driver_library = REELTWINE_SOFTCAM_LIBRARY)
    {
        CameraHost::Options options;
        options.driver_library = std::move(driver_library);
        return CameraHost(m_folder, std::move(options));
    }

    std::filesystem::path m_folder;
};

// With the recording driver, the first ticks carry black frames. After that, each tick delivers
// the last picture that converted. An undecodable picture produces one error line per tick and no
// delivery, and stop deletes the camera.
TEST_F(FrameSender, DeliversBlackThenTheNewestPictureOnEveryTickAndDeletesTheCameraOnStop)
{
    REELTWINE_SKIP_WITHOUT_PROJECT_DRIVER();
    auto camera = host();
    // The start answer reports frame_count 0 and is compared whole.
    EXPECT_EQ(camera.call("start_virtual_camera", start_arguments(16, 8, 50, "Desk cam")),
              R"(ok:{"is_active":true,"camera_name":"Desk cam","resolution":"16x8","fps":50,"frame_count":0})");

    // No picture has been sent yet, so each of these first three frames must be all zero bytes (16
    // × 8 × 3 = 384).
    auto record = camera.wait_for_frames(3);
    EXPECT_EQ(record.width, 16u);
    EXPECT_EQ(record.height, 8u);
    EXPECT_EQ(record.fps, 50.0f);
    for (auto const& frame : record.frames)
        EXPECT_EQ(frame.bgr, std::vector<std::uint8_t>(16 * 8 * 3, 0)) << "black until the first frame";
    EXPECT_TRUE(in_order(camera.standard_output(),
                         {"Starting softcam DirectShow virtual camera...",
                          "Starting Windows virtual camera with resolution 16x8 at 50 FPS", "Loading softcam DLL...",
                          "Checking softcam availability...", "Loaded softcam DLL from: " + (m_folder / "softcam.dll").string(),
                          "Loaded all softcam function pointers successfully",
                          "Loaded bundled softcam DLL from: \"" + (m_folder / "softcam.dll").string() + "\"",
                          "Softcam DLL loaded successfully", "Creating softcam virtual camera...",
                          "Created softcam virtual camera: 16x8 @ 50fps",
                          "Windows virtual camera started successfully using softcam: Desk cam"}))
        << camera.standard_output();
    // The start answers without waiting for the task, so its own lines may come first.
    EXPECT_TRUE(in_order(camera.standard_output(), {"[Softcam Status Before Start]:", "Virtual camera started: Desk cam",
                                                    "[Softcam Status After Start]:"}))
        << camera.standard_output();

    // A picture of another size is scaled; it is delivered again on every later tick.
    auto source = pattern(40, 20);
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", frame_arguments(netpbm(40, 20, source))), "ok:null");
    // The expected bytes come from the same conversion the host uses: the 40x20 picture scaled to
    // 16x8 in BGR order.
    auto expected = jpeg_to_camera_frame(netpbm(40, 20, source), 16, 8, ChannelOrder::bgr);
    ASSERT_TRUE(expected.has_value());
    std::size_t first_picture = 0;
    // Finds the first recorded frame that holds the picture and waits for at least three frames
    // from there. For example, if the picture first appears at index 4, the recording needs at
    // least 7 frames.
    ASSERT_TRUE(eventually([&] {
        record = *camera.record();
        auto found = std::find_if(record.frames.begin(), record.frames.end(), [&](auto& f) { return f.bgr == *expected; });
        first_picture = found - record.frames.begin();
        return found != record.frames.end() && record.frames.size() >= first_picture + 3;
    }));
    for (auto i = first_picture; i < record.frames.size(); ++i)
        EXPECT_EQ(record.frames[i].bgr, *expected) << "frame " << i << " should repeat the last picture";
    // The count must be exactly one, so the host has printed this 30-frame progress line only once
    // by the time it is read.
    EXPECT_TRUE(eventually([&] { return count_of(camera.standard_output(), "Sent 30 frames to custom virtual camera\n") == 1; }));

    // A frame that is no picture: one error line per tick, and nothing delivered.
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", frame_arguments({1, 2, 3})), "ok:null");
    ASSERT_TRUE(eventually([&] { return count_of(camera.standard_error(), "Failed to convert JPEG to RGB: ") >= 2; }));
    // Counts the deliveries after two conversion errors, then requires the count to be the same
    // after five. The ticks in between that failed to convert delivered nothing.
    auto delivered = camera.record()->frames.size();
    ASSERT_TRUE(eventually([&] { return count_of(camera.standard_error(), "Failed to convert JPEG to RGB: ") >= 5; }));
    EXPECT_EQ(camera.record()->frames.size(), delivered);

    auto stopped = camera.call("stop_virtual_camera");
    // frame_count depends on timing, so only the prefix up to it is compared; rfind with position
    // 0 checks that the answer starts with it.
    EXPECT_EQ(stopped.rfind(R"(ok:{"is_active":false,"camera_name":"Desk cam","resolution":"16x8","fps":50,"frame_count":)", 0), 0u)
        << stopped;
    EXPECT_TRUE(eventually([&] {
        return in_order(camera.standard_output(), {"Stopping platform-specific virtual camera...", "Virtual camera stopped: Desk cam",
                                                   "Destroyed softcam virtual camera", "Windows virtual camera stopped: Desk cam"});
    })) << camera.standard_output();
    // Once the camera is stopped, a send is refused.
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", frame_arguments(netpbm(40, 20, source))),
              "err:Virtual camera not running");
    EXPECT_EQ(camera.finish(), 0);
}

TEST_F(FrameSender, OnlyTheNewestOfTheFramesQueuedWithinOnePeriodIsConverted)
{
    REELTWINE_SKIP_WITHOUT_PROJECT_DRIVER();
    auto camera = host();
    // At 2 fps, the three sends below all fit within one 500 ms period.
    camera.call("start_virtual_camera", start_arguments(8, 4, 2, "Slow cam")); // a tick every 500 ms
    camera.wait_for_frames(1);

    // The first two are no pictures: converting either would print an error.
    auto newest = pattern(8, 4, 7);
    // Neither of these is a picture. If either were decoded, a "Failed to convert" line would
    // appear on standard error, and the check below requires that it does not.
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", frame_arguments({0, 0, 0})), "ok:null");
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", frame_arguments({0xFF, 0xD8, 0xFF})), "ok:null");
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", frame_arguments(netpbm(8, 4, newest))), "ok:null");

    auto record = camera.wait_for_frames(2);
    // frames[0] is the black frame already waited for, so frames[1] is the first tick after the
    // sends and must hold the newest picture.
    EXPECT_EQ(record.frames[1].bgr, rgb_to_bgr(newest));
    EXPECT_EQ(camera.standard_error().find("Failed to convert"), std::string::npos) << camera.standard_error();
    // The three queued frames counted until the tick, which put its own count in place.
    auto stopped = camera.call("stop_virtual_camera");
    // The frame_count in the stop answer must equal the number of frames the driver recorded.
    EXPECT_NE(stopped.find(R"("frame_count":)" + std::to_string(camera.record()->frames.size()) + "}"), std::string::npos)
        << stopped;
}

TEST_F(FrameSender, TicksFollowTheFramePeriod)
{
    REELTWINE_SKIP_WITHOUT_PROJECT_DRIVER();
    auto camera = host();
    camera.call("start_virtual_camera", start_arguments(8, 8, 25, "Paced")); // 40 ms
    // 26 frames give 25 intervals.
    auto record = camera.wait_for_frames(26);
    auto const& frames = record.frames;
    auto span_ms = double(frames[25].arrival_ns - frames[0].arrival_ns) / 1e6;
    // The grid never runs early; a busy machine may skip late ticks, so the top is loose.
    EXPECT_GE(span_ms / 25, 38.0);
    EXPECT_LE(span_ms / 25, 80.0);
}

TEST_F(FrameSender, SecondStartReplacesTheCameraAndFramesReachOnlyTheNewOne)
{
    REELTWINE_SKIP_WITHOUT_PROJECT_DRIVER();
    auto camera = host();
    camera.call("start_virtual_camera", start_arguments(8, 4, 50, "First"));
    // The second argument and record(1)/record(2) keep the first and second camera's recordings
    // apart.
    camera.wait_for_frames(1, 1);
    EXPECT_EQ(camera.call("start_virtual_camera", start_arguments(4, 2, 50, "Second")),
              R"(ok:{"is_active":true,"camera_name":"Second","resolution":"4x2","fps":50,"frame_count":0})");
    EXPECT_NE(camera.call("get_virtual_camera_status").find(R"("camera_name":"Second")"), std::string::npos);
    camera.wait_for_frames(1, 2);
    // Waiting until "First" has stopped freezes its recording, so the count read below cannot grow
    // afterwards.
    ASSERT_TRUE(eventually([&] { return camera.standard_output().find("Windows virtual camera stopped: First\n") != std::string::npos; }));
    auto first_frames = camera.record(1)->frames.size();

    auto picture = pattern(4, 2, 3);
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", frame_arguments(netpbm(4, 2, picture))), "ok:null");
    EXPECT_TRUE(eventually([&] {
        auto frames = camera.record(2)->frames;
        return !frames.empty() && frames.back().bgr == rgb_to_bgr(picture);
    }));
    // After the picture is sent, the first camera has received no further frames, and only that
    // replaced camera has been destroyed.
    EXPECT_EQ(camera.record(1)->frames.size(), first_frames);
    EXPECT_EQ(count_of(camera.standard_output(), "Destroyed softcam virtual camera\n"), 1u);
}

TEST_F(FrameSender, DriverSlowerThanThePeriodStillLetsTheStartAnswerAndTheStreamThrough)
{
    REELTWINE_SKIP_WITHOUT_REAL_FFMPEG();
    // Every delivery outlasts the 10 ms period, as on a machine too busy for the rate, so
    // every tick comes late. The start must still answer and the clip's frames get through.
    std::filesystem::create_directories(m_folder / "resources" / "ffmpeg");
    // The system ffmpeg is linked into the resources folder under the name ffmpeg.exe, and
    // --resources points the host at that folder.
    std::filesystem::create_symlink(REELTWINE_SYSTEM_FFMPEG, m_folder / "resources" / "ffmpeg" / "ffmpeg.exe");
    CameraHost::Options options;
    options.driver_library = std::string(REELTWINE_TEST_DRIVERS) + "/slow_camera/softcam.dll";
    options.host_arguments = {"--resources", (m_folder / "resources").string()};
    CameraHost camera(m_folder, std::move(options));
    // At 100 fps the period is 10 ms, while each delivery by this driver sleeps 30 ms.
    EXPECT_EQ(camera.call("start_virtual_camera", start_arguments(16, 8, 100, "Busy")),
              R"(ok:{"is_active":true,"camera_name":"Busy","resolution":"16x8","fps":100,"frame_count":0})");

    auto clip = m_folder / "clip.mp4";
    // Makes a one-second 160x90 clip at 10 fps, which gives ten frames.
    auto make_clip = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x90:rate=10:duration=1 -c:v libx264 "
                     "-preset ultrafast -pix_fmt yuv420p '" + clip.string() + "'";
    ASSERT_EQ(std::system(make_clip.c_str()), 0);
    EXPECT_EQ(camera.call("load_video_file", R"({"filePath":")" + clip.string() + R"("})").rfind("ok:", 0), 0u);
    EXPECT_EQ(camera.call("set_video_loop_settings", R"({"loopCount":1,"autoStart":true})"), "ok:null");
    EXPECT_EQ(camera.call("start_video_stream"), "ok:null");

    // Counts runs of consecutive frames that differ. Black and then at least three clip frames
    // make four or more. value_or yields an empty record while none can be read yet.
    auto different_pictures = [&] {
        std::vector<std::vector<std::uint8_t>> seen;
        auto record = camera.record().value_or(testing::CameraRecord{});
        for (auto const& frame : record.frames) {
            if (seen.empty() || frame.bgr != seen.back())
                seen.push_back(frame.bgr);
        }
        return seen.size(); // black first, then the clip's
    };
    EXPECT_TRUE(eventually([&] { return different_pictures() >= 4; })) << different_pictures() << " different pictures";
    EXPECT_EQ(camera.call("stop_virtual_camera").rfind("ok:", 0), 0u);
    EXPECT_TRUE(eventually([&] { return camera.standard_output().find("Windows virtual camera stopped: Busy\n") != std::string::npos; }));
}

// A driver whose camera creation and deletion take seconds, as with a media daemon that
// does not answer.
class SlowDriverCalls : public FrameSender {
protected:
    // 3000 ms against a 1500 ms `prompt`: a call that waited for the driver would exceed `prompt`.
    static constexpr int driver_call_ms = 3000;
    // Far below the driver's call, far above a command's own time on a busy machine.
    static constexpr auto prompt = 1500ms;

    CameraHost host(std::string const& slow_call)
    {
        CameraHost::Options options;
        options.driver_library = std::string(REELTWINE_TEST_DRIVERS) + "/slow_driver_calls/softcam.dll";
        // Only the chosen variable is set, so only that one driver call is slow and the other
        // returns at once.
        options.environment = {slow_call + "=" + std::to_string(driver_call_ms)};
        return CameraHost(m_folder, std::move(options));
    }

    // The call's answer and how long it took.
    static std::pair<std::string, std::chrono::milliseconds> timed_call(CameraHost& camera, std::string const& command,
                                                                        std::string const& arguments = "{}")
    {
        auto began = std::chrono::steady_clock::now();
        auto answer = camera.call(command, arguments);
        return {answer, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)};
    }
};

// The start must answer well before the 3-second creation ends. A stop sent during the creation
// also answers with frame_count 0. The camera created after that is deleted at once, which the
// line order below shows.
TEST_F(SlowDriverCalls, StartAnswersBeforeTheCameraIsCreatedAndAStopMeanwhileEndsItDeleted)
{
    auto camera = host("REELTWINE_TEST_CREATE_MS");
    auto [started, start_took] = timed_call(camera, "start_virtual_camera", start_arguments(8, 4, 50, "Slow"));
    EXPECT_EQ(started, R"(ok:{"is_active":true,"camera_name":"Slow","resolution":"8x4","fps":50,"frame_count":0})");
    EXPECT_LT(start_took, prompt) << "the start waited for the driver's camera";

    EXPECT_EQ(camera.call("stop_virtual_camera"),
              R"(ok:{"is_active":false,"camera_name":"Slow","resolution":"8x4","fps":50,"frame_count":0})");
    // The camera created after the stop is deleted at once, and nothing is delivered.
    EXPECT_TRUE(eventually([&] {
        return in_order(camera.standard_output(), {"Virtual camera stopped: Slow", "Created softcam virtual camera: 8x4 @ 50fps",
                                                   "Destroyed softcam virtual camera", "Windows virtual camera stopped: Slow"});
    })) << camera.standard_output();
    // No delivery progress line appears, because the camera was deleted without receiving frames.
    EXPECT_EQ(camera.standard_output().find("Sent 30 frames"), std::string::npos);
    EXPECT_EQ(camera.finish(), 0);
}

// For example, with 8 logical processors there are 8 workers and 10 starts. Each start replaces
// the one before, so every earlier camera gets deleted once it exists.
TEST_F(SlowDriverCalls, OtherCommandsAnswerWhileMoreCamerasThanWorkersAreCreatedOrDeleted)
{
    // More starts than the scheduler has workers (one per logical processor, at least
    // two), each replacing the one before: a replaced camera is deleted once created.
    auto const workers = static_cast<std::size_t>(std::max(2u, std::thread::hardware_concurrency()));
    auto const starts = workers + 2;
    struct Case {
        char const* slow_call;
        char const* line_before_the_call; // printed by every camera just before its slow call
        std::size_t cameras_in_the_call;   // at least this many, once the starts are under way
    };
    // With creation slow, at least `workers` cameras print the line before creating. With deletion
    // slow, every one of the `starts` cameras is created and printed first.
    Case const cases[] = {
        {"REELTWINE_TEST_CREATE_MS", "Creating softcam virtual camera...\n", workers},
        {"REELTWINE_TEST_DELETE_MS", "Created softcam virtual camera: 8x4 @ 50fps\n", starts},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.slow_call);
        // Each case starts from an empty folder, and the assertion stops the case if clearing it
        // fails.
        ASSERT_FALSE(test::remove_folder(m_folder));
        auto camera = host(test.slow_call);
        std::vector<int> calls;
        // send_call returns an id without waiting, so all starts are in flight together; their
        // answers are collected below through answer(id).
        for (std::size_t i = 0; i < starts; ++i)
            calls.push_back(camera.send_call("start_virtual_camera", start_arguments(8, 4, 50, "Cam " + std::to_string(i))));
        ASSERT_TRUE(eventually([&] { return count_of(camera.standard_output(), test.line_before_the_call) >= test.cameras_in_the_call; }))
            << camera.standard_output();
        // At 50 fps a tick is 20 ms, so 200 ms is ten ticks.
        std::this_thread::sleep_for(200ms); // ten ticks: every replaced camera has reached its deletion

        // With the driver's calls still sleeping, a status call must still answer within `prompt`.
        auto [status, status_took] = timed_call(camera, "get_virtual_camera_status");
        EXPECT_EQ(status.rfind("ok:", 0), 0u) << status;
        EXPECT_LT(status_took, prompt) << "a status call waited for the driver";

        for (auto id : calls)
            EXPECT_EQ(camera.answer(id).rfind("ok:", 0), 0u);
        EXPECT_EQ(camera.call("stop_virtual_camera").rfind("ok:", 0), 0u);
        // Each started camera, including the last one stopped here, must be destroyed exactly
        // once.
        EXPECT_TRUE(eventually([&] { return count_of(camera.standard_output(), "Destroyed softcam virtual camera\n") == starts; }))
            << camera.standard_output();
        EXPECT_EQ(camera.finish(), 0);
    }
}

// This driver's creation always returns null. The task then ends, so sends get the channel-closed
// answer, yet the status still reports the camera as active.
TEST_F(FrameSender, DriverThatCannotCreateACameraEndsTheTaskButTheCameraStaysActive)
{
    auto camera = host(std::string(REELTWINE_TEST_DRIVERS) + "/null_camera/softcam.dll");
    camera.call("start_virtual_camera", start_arguments(8, 4, 50, "Null"));
    EXPECT_TRUE(eventually([&] {
        return camera.call("send_frame_to_virtual_camera", frame_arguments({1})) == channel_closed;
    }));
    EXPECT_NE(camera.call("get_virtual_camera_status").find(R"("is_active":true)"), std::string::npos);
    EXPECT_NE(camera.standard_error().find("Failed to start softcam virtual camera: Failed to create softcam virtual camera. "
                                           "Ensure:\n1. softcam.dll is properly registered (regsvr32 softcam.dll)\n"
                                           "2. You have administrator privileges\n3. DirectShow components are available\n"
                                           "4. No other application is using the virtual camera\n"
                                           "This will cause the virtual camera channel to close\n"),
              std::string::npos)
        << camera.standard_error();
    // No camera was created, so no stop or destroy line is printed.
    EXPECT_EQ(camera.standard_output().find("virtual camera stopped"), std::string::npos) << "no camera, nothing to release";
    EXPECT_EQ(camera.standard_output().find("Destroyed"), std::string::npos);
}

TEST_F(FrameSender, LibraryMissingAnExportIsPassedOver)
{
    // This library exports creation and sending but not deletion, so loading it fails and the host
    // falls back to its other ways of getting a driver.
    auto camera = host(std::string(REELTWINE_TEST_DRIVERS) + "/missing_delete/softcam.dll");
    camera.call("start_virtual_camera", start_arguments(8, 4, 50, "Partial"));
    EXPECT_TRUE(eventually([&] {
        return camera.call("send_frame_to_virtual_camera", frame_arguments({1})) == channel_closed;
    }));
    // Then the manager's folder (empty here) and the set-up, whose download fails.
    EXPECT_TRUE(in_order(camera.standard_output(),
                         {"Loaded softcam DLL from: " + (m_folder / "softcam.dll").string(),
                          "Failed to load bundled softcam DLL: Failed to load scDeleteCamera function from softcam.dll",
                          "Softcam DLL not found in manager: No softcam DLL found", "Attempting automatic softcam setup...",
                          "Attempting to setup softcam automatically...",
                          "Softcam not available, downloading and setting up..."}))
        << camera.standard_output();
    // The message that every function pointer loaded must never appear for this library.
    EXPECT_EQ(camera.standard_output().find("Loaded all softcam function pointers successfully"), std::string::npos);
    auto errors = camera.standard_error();
    EXPECT_NE(errors.find("Failed to start softcam virtual camera: Failed to setup softcam automatically: "), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("\n\nPlease install softcam manually:\n1. Download from: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("\n2. Extract the files\n3. Run as Administrator: regsvr32 softcam.dll\n4. Restart your application\n"
                          "This will cause the virtual camera channel to close\n"),
              std::string::npos)
        << errors;
}

TEST_F(FrameSender, WithoutALibraryBesideTheProgramTheDriverManagersPathIsUsed)
{
    REELTWINE_SKIP_WITHOUT_PROJECT_DRIVER();
    CameraHost::Options options; // no library next to the executable
    std::filesystem::create_directories(m_folder / "driver");
    // The library is copied only into the driver folder, under the name softcam_x64.dll, and that
    // is where the host's output shows it being found.
    std::filesystem::copy_file(REELTWINE_SOFTCAM_LIBRARY, m_folder / "driver" / "softcam_x64.dll");
    CameraHost camera(m_folder, std::move(options));
    camera.call("start_virtual_camera", start_arguments(8, 4, 50, "Managed"));
    camera.wait_for_frames(2);
    auto path = (m_folder / "driver" / "softcam_x64.dll").string();
    EXPECT_TRUE(in_order(camera.standard_output(),
                         {"Checking softcam availability...", "Found softcam DLL at: \"" + path + "\"",
                          "Loaded softcam DLL from: " + path, "Loaded all softcam function pointers successfully",
                          "Successfully loaded softcam DLL from manager path", "Softcam DLL loaded successfully",
                          "Created softcam virtual camera: 8x4 @ 50fps"}))
        << camera.standard_output();

    // Status is printed before and after both start and stop.
    camera.call("stop_virtual_camera");
    // The driver status is printed around start and stop.
    EXPECT_TRUE(in_order(camera.standard_output(),
                         {"[Softcam Status Before Start]:", "[Softcam Status After Start]:", "[Softcam Status Before Stop]:",
                          "[Softcam Status After Stop]:"}))
        << camera.standard_output();
}

} // namespace
} // namespace reeltwine
