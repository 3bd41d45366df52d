// The driver library's PipeWire camera node as the application drives it: through the
// host, with the library built by the project beside it and a private PipeWire session.
#include "softcam_pipewire/pipewire_session.h"
#include "softcam_pipewire/session_fixture.h"
#include "softcam_pipewire/yuv_pictures.h"
#include "virtual_camera/camera_host.h"
#include "virtual_camera/picture_fixtures.h"

#include "common/base64.h"

#include <gtest/gtest.h>

#include <csignal>

namespace reeltwine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CameraHost;
using testing::eventually;
using testing::GstConsumer;

constexpr int width = 64;
constexpr int height = 48;

std::string start_arguments(int camera_width, int camera_height)
{
    // The config JSON is built by string concatenation. start_arguments(64, 48) gives
    // {"config":{"width":64,"height":48,"fps":30,"camera_name":"ReelTwine Virtual Camera"}}, and
    // camera_name is read back later as node.description.
    return R"({"config":{"width":)" + std::to_string(camera_width) + R"(,"height":)" + std::to_string(camera_height) +
           R"(,"fps":30,"camera_name":"ReelTwine Virtual Camera"}})";
}

// The quadrant picture as the page would send it: a lossless picture file, RGB inside.
std::string quadrant_frame_arguments()
{
    // The swap exchanges the first and third byte of each three-byte pixel, reversing the channel
    // order before the picture is wrapped.
    auto pixels = testing::quadrant_picture(width, height);
    for (std::size_t i = 0; i < pixels.size(); i += 3)
        std::swap(pixels[i], pixels[i + 2]);
    // The netpbm bytes are base64-encoded into the frameData string field of the send command.
    return R"({"frameData":")" + base64_encode(testing::netpbm(width, height, pixels)) + R"("})";
}

bool quadrants_match(std::string const& format, std::string_view frame)
{
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        auto got = testing::quadrant_sample(format, frame, width, height, quadrant);
        auto expected = testing::bt601_limited(testing::quadrant_colours[quadrant]);
        if (std::abs(got.y - expected.y) > 2 || std::abs(got.u - expected.u) > 2 || std::abs(got.v - expected.v) > 2)
            return false;
    }
    return true;
}

// The newest of two frames a fresh consumer reads in `format`, or empty.
std::string read_newest_frame(fs::path const& folder, std::string const& node, std::string const& format)
{
    // The consumer stops after exactly 2 buffers. A nonzero exit or a timeout after 30 s yields an
    // empty string.
    GstConsumer consumer(folder, node, "video/x-raw,format=" + format, 2);
    if (consumer.program().wait(30s) != 0)
        return {};
    auto frames = consumer.frames();
    // The file holds two equal-sized frames back to back, so half its length is one frame, and the
    // second half is the newer one.
    auto const frame_size = frames.size() / 2;
    return frames.substr(frame_size);
}

class CameraNodeThroughTheHost : public testing::PipewireSessionTest {
protected:
    // A host beside the project's driver library, its environment pointing at the session.
    CameraHost host(bool record = false)
    {
        CameraHost::Options options;
        options.driver_library = REELTWINE_SOFTCAM_LIBRARY;
        options.record = record;
        // Each host lives in a "host" folder inside the session's folder. The record flag is
        // passed to it unchanged.
        return CameraHost(folder() / "host", std::move(options));
    }

    // Each call runs pw-dump afresh, so polling it inside eventually sees nodes appear and vanish.
    bool has_node(std::string const& name) { return session().node(name).has_value(); }
};

TEST_F(CameraNodeThroughTheHost, StartedCameraIsANodeShowingTheSentPictureInBothFormatsAndStopRemovesIt)
{
    auto camera = host();
    // rfind with position 0 is a prefix test: the answer must start with "ok:".
    ASSERT_EQ(camera.call("start_virtual_camera", start_arguments(width, height)).rfind("ok:", 0), 0u);
    // The node appears asynchronously, so it is polled for. On failure the host's standard error
    // is printed.
    ASSERT_TRUE(eventually([&] { return has_node("reeltwine-camera-1"); })) << camera.standard_error();
    auto node = session().node("reeltwine-camera-1");
    auto props = *testing::member_at(node->root(), {"info", "props"});
    EXPECT_EQ(props.member("media.class")->as_string(), "Video/Source");
    EXPECT_EQ(props.member("node.description")->as_string(), "ReelTwine Virtual Camera");

    // A successful send answers exactly "ok:null".
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", quadrant_frame_arguments()), "ok:null");
    // Each format is read by its own fresh consumer from the same node.
    for (std::string format : {"YUY2", "I420"}) {
        // Frames read before the sender's next tick may still be black: read again then.
        std::string frame;
        EXPECT_TRUE(eventually([&] {
            frame = read_newest_frame(folder(), "reeltwine-camera-1", format);
            return quadrants_match(format, frame);
        })) << format << " frame of " << frame.size() << " bytes";
    }

    EXPECT_EQ(camera.call("stop_virtual_camera").rfind("ok:", 0), 0u);
    EXPECT_TRUE(eventually([&] { return !has_node("reeltwine-camera-1"); }));
    // finish returns the host's exit status, which must be 0, with nothing written to standard
    // error.
    EXPECT_EQ(camera.finish(), 0);
    EXPECT_EQ(camera.standard_error(), "");
}

TEST_F(CameraNodeThroughTheHost, SecondStartGetsItsOwnNodeWhileTheFirstIsDeleted)
{
    auto camera = host();
    camera.call("start_virtual_camera", start_arguments(width, height));
    ASSERT_TRUE(eventually([&] { return has_node("reeltwine-camera-1"); }));
    camera.call("start_virtual_camera", start_arguments(width, height));
    // The replacement is numbered 2, and the first node must disappear.
    EXPECT_TRUE(eventually([&] { return has_node("reeltwine-camera-2") && !has_node("reeltwine-camera-1"); }));
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", quadrant_frame_arguments()), "ok:null");
    EXPECT_TRUE(eventually([&] {
        return quadrants_match("YUY2", read_newest_frame(folder(), "reeltwine-camera-2", "YUY2"));
    }));
}

TEST_F(CameraNodeThroughTheHost, DaemonKilledMidStreamLeavesTheApplicationRunning)
{
    auto camera = host();
    camera.call("start_virtual_camera", start_arguments(width, height));
    ASSERT_TRUE(eventually([&] { return has_node("reeltwine-camera-1"); }));
    GstConsumer consumer(folder(), "reeltwine-camera-1", "video/x-raw,format=YUY2", std::nullopt);
    // Four full YUY2 frames are 4 * 64 * 48 * 2 = 24576 bytes. Waiting for them shows the stream
    // is flowing before the daemon is killed.
    ASSERT_TRUE(eventually([&] { return consumer.frames().size() >= 4u * width * height * 2; }));
    session().kill_daemon();

    // The sender keeps ticking (frame_count is its tick count) and every command answers.
    auto tick_count = [&] {
        auto status = camera.call("get_virtual_camera_status");
        auto at = status.find(R"("frame_count":)");
        // The key text "frame_count": is 14 characters long, so at + 14 is the first digit, and
        // stoull stops at the first non-digit. A status without the key reads as 0.
        return at == std::string::npos ? 0ull : std::stoull(status.substr(at + 14));
    };
    auto const ticks = tick_count();
    // At least ten more ticks after the kill show the sender is still running.
    EXPECT_TRUE(eventually([&] { return tick_count() >= ticks + 10; }));
    EXPECT_EQ(camera.call("send_frame_to_virtual_camera", quadrant_frame_arguments()), "ok:null");
    EXPECT_EQ(camera.call("stop_virtual_camera").rfind("ok:", 0), 0u);
    EXPECT_EQ(camera.finish(), 0);
    EXPECT_EQ(camera.standard_error(), "") << "the node ends quietly";
}

TEST_F(CameraNodeThroughTheHost, RecordModeRecordsAndMakesNoNode)
{
    auto camera = host(/*record=*/true);
    camera.call("start_virtual_camera", start_arguments(width, height));
    // Three recorded frames show record mode started, yet no PipeWire node may exist.
    camera.wait_for_frames(3);
    EXPECT_FALSE(has_node("reeltwine-camera-1"));
}

TEST(CameraWithoutDevices, IsTheNullCameraWhenNoDaemonAndNoLoopbackDeviceIsThere)
{
    // The test is meaningful only on a machine with neither a PipeWire daemon nor a v4l2loopback
    // device.
    if (fs::exists("/sys/module/v4l2loopback"))
        GTEST_SKIP() << "a v4l2loopback device is loaded on this machine";
    auto const folder = testing::make_test_folder();
    testing::point_pipewire_clients_at(folder); // an empty runtime folder: no daemon
    {
        CameraHost::Options options;
        options.driver_library = REELTWINE_SOFTCAM_LIBRARY;
        options.record = false;
        CameraHost camera(folder / "host", std::move(options));
        camera.call("start_virtual_camera", start_arguments(width, height));
        // The host reports the failure only on standard error, so the test polls for that text.
        EXPECT_TRUE(eventually([&] {
            return camera.standard_error().find("Failed to start softcam virtual camera: Failed to create softcam "
                                                "virtual camera. Ensure:") != std::string::npos;
        })) << camera.standard_error();
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace reeltwine
