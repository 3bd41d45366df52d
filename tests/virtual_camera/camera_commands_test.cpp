#include "support/command_calls.h"
#include "support/run_task.h"
#include "virtual_camera/virtual_camera_manager.h"

#include <gtest/gtest.h>

namespace reeltwine {
namespace {

using testing::call;
using testing::failure_text;
using testing::run_task;
using testing::success_json;

std::string const default_status_json =
    R"({"is_active":false,"camera_name":"ReelTwine Virtual Camera","resolution":"1920x1080","fps":30,"frame_count":0})";

// Each test starts and ends with no camera stored. (The test program finds no driver
// that can create a camera, so the frame senders started here end on their own.)
class CameraCommands : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        run_task([]() -> runtime::Task<void> {
            auto slot = co_await virtual_camera_manager().lock();
            slot->reset();
        }());
    }
};

TEST_F(CameraCommands, StatusIsTheDefaultWithoutACameraAndTheManagersWhileOneIsStored)
{
    EXPECT_EQ(success_json(call("get_virtual_camera_status")), default_status_json);

    auto started = success_json(call("start_virtual_camera", R"({"config":{"width":640,"height":480,"fps":15,"camera_name":"Desk"}})"));
    EXPECT_EQ(started, R"({"is_active":true,"camera_name":"Desk","resolution":"640x480","fps":15,"frame_count":0})");
    EXPECT_NE(success_json(call("get_virtual_camera_status")).find(R"("is_active":true,"camera_name":"Desk","resolution":"640x480","fps":15)"),
              std::string::npos);

    auto stopped = success_json(call("stop_virtual_camera"));
    EXPECT_EQ(stopped.rfind(R"({"is_active":false,"camera_name":"Desk","resolution":"640x480","fps":15,"frame_count":)", 0), 0u)
        << stopped;
    EXPECT_EQ(failure_text(call("stop_virtual_camera")), "Virtual camera not running");
    EXPECT_EQ(success_json(call("get_virtual_camera_status")), default_status_json);
}

TEST_F(CameraCommands, ConfigIsAnObjectOrAFourElementArrayAndAbsentOrNullMeansTheDefault)
{
    struct Case {
        std::string arguments;
        std::string expected_start; // of the status answer
    };
    Case const cases[] = {
        {R"({})", R"({"is_active":true,"camera_name":"ReelTwine Virtual Camera","resolution":"1920x1080","fps":30,)"},
        {R"({"config":null})", R"({"is_active":true,"camera_name":"ReelTwine Virtual Camera","resolution":"1920x1080","fps":30,)"},
        {R"({"config":{"camera_name":"A","fps":1000,"height":2,"width":3,"extra":[1]}})",
         R"({"is_active":true,"camera_name":"A","resolution":"3x2","fps":1000,)"},
        {R"({"config":[640,480,15,"Array cam"]})", R"({"is_active":true,"camera_name":"Array cam","resolution":"640x480","fps":15,)"},
    };
    for (auto const& test : cases) {
        auto answer = success_json(call("start_virtual_camera", test.arguments));
        EXPECT_EQ(answer.rfind(test.expected_start, 0), 0u) << test.arguments << " gave " << answer;
    }
}

TEST_F(CameraCommands, RefusedConfigsNameTheReasonAndStartNothing)
{
    auto refused = [](std::string const& reason) {
        return "invalid args `config` for command `start_virtual_camera`: " + reason;
    };
    std::pair<std::string, std::string> const cases[] = {
        {R"({"width":640,"height":480,"fps":30})", "missing field `camera_name`"},
        {R"({"camera_name":"x"})", "missing field `width`"},
        {R"({"width":640,"height":480,"fps":30,"camera_name":"x","width":320})", "duplicate field `width`"},
        {R"({"width":640.0,"height":480,"fps":30,"camera_name":"x"})", "invalid type: floating point `640.0`, expected u32"},
        {R"({"width":-1,"height":480,"fps":30,"camera_name":"x"})", "invalid value: integer `-1`, expected u32"},
        {R"({"width":4294967296,"height":480,"fps":30,"camera_name":"x"})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"([640,480,30])", "invalid length 3, expected struct VirtualCameraConfig with 4 elements"},
        {R"([640,480,30,"x",1])", "invalid length 5, expected fewer elements in array"},
        {R"("1920x1080")", "invalid type: string \"1920x1080\", expected struct VirtualCameraConfig"},
        {R"({"width":640,"height":480,"fps":0,"camera_name":"x"})", "fps must lie between 1 and 1000, got 0"},
        {R"({"width":640,"height":480,"fps":1001,"camera_name":"x"})", "fps must lie between 1 and 1000, got 1001"},
        {R"({"width":2147483648,"height":0,"fps":30,"camera_name":"x"})",
         "width and height must each stay below 2147483648, got 2147483648x0"},
        {R"({"width":40000,"height":40000,"fps":30,"camera_name":"x"})",
         "width x height x 3 must stay below 4294967296 bytes, got 4800000000"},
    };
    for (auto const& [config, reason] : cases) {
        EXPECT_EQ(failure_text(call("start_virtual_camera", R"({"config":)" + config + "}")), refused(reason)) << config;
    }
    EXPECT_EQ(success_json(call("get_virtual_camera_status")), default_status_json);
}

TEST_F(CameraCommands, FrameDataMustBeStrictBase64AndNeedsARunningCamera)
{
    auto send = [](std::string const& text) {
        return call("send_frame_to_virtual_camera", R"({"frameData":")" + text + R"("})");
    };
    std::pair<std::string, std::string> const refused[] = {
        {R"(AAAA\nAAAA)", "Invalid symbol 10, offset 4."},
        {"AA AA", "Invalid symbol 32, offset 2."},
        {"AA-A", "Invalid symbol 45, offset 2."},
        {"AA_A", "Invalid symbol 95, offset 2."},
        {"AAA", "Invalid padding"},
        {"AB==", "Invalid last symbol 66, offset 1."},
    };
    for (auto const& [text, reason] : refused)
        EXPECT_EQ(failure_text(send(text)), "Failed to decode frame data: " + reason) << text;

    // Valid text (the empty one included) reaches the camera door, which has no camera.
    EXPECT_EQ(failure_text(send("")), "Virtual camera not running");
    EXPECT_EQ(failure_text(send("/9j/4A==")), "Virtual camera not running");
    EXPECT_EQ(failure_text(call("send_frame_to_virtual_camera", R"({"frameData":[1,2]})")),
              "invalid args `frameData` for command `send_frame_to_virtual_camera`: invalid type: sequence, expected a string");
}

// The manager's own send path, without a frame sender consuming the channel.
TEST(VirtualCameraManager, QueuedFramesCountUntilTheConsumerIsGoneAndNeedAStartedManager)
{
    auto manager = new_virtual_camera_manager(VirtualCameraConfig{.width = 4, .height = 2, .fps = 10, .camera_name = "m"});
    EXPECT_EQ(run_task(manager.get_status()).resolution, "4x2");
    auto unstarted = run_task(manager.send_frame({1}));
    ASSERT_TRUE(unstarted.is_error());
    EXPECT_EQ(unstarted.error().message, "Virtual camera not started - no frame sender available");

    auto [sender, receiver] = runtime::make_channel<JpegFrame>();
    manager.frame_sender = std::move(sender);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(run_task(manager.send_frame({std::uint8_t(i)})).has_value());
    EXPECT_EQ(run_task(manager.get_status()).frame_count, 5u);

    { auto gone = std::move(receiver); }
    auto closed = run_task(manager.send_frame({9}));
    ASSERT_TRUE(closed.is_error());
    EXPECT_EQ(closed.error().message, "Failed to send frame to virtual camera: channel closed. This usually means the "
                                      "virtual camera process has stopped. Error: channel closed");
    EXPECT_EQ(run_task(manager.get_status()).frame_count, 5u);
}

} // namespace
} // namespace reeltwine
