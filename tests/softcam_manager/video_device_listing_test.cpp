/*
 * Tests the listing of V4L2 capture devices against a scripted device folder, and the command that
 * reports the machine's own cameras. canned() turns an entry list and a name-to-capabilities table
 * into a DeviceFolder, which capture_devices() scans; node_named() then looks names up in its
 * result.
 */
#include "platform/linux/v4l2_devices.h"
#include "support/command_calls.h"

#include <linux/videodev2.h>

#include <map>

namespace reeltwine::platform::v4l2 {
namespace {

using reeltwine::testing::success_json;

// per_node is the flag saying the node's own caps field is filled in; without it only the
// whole-device caps can be read.
constexpr std::uint32_t capture = V4L2_CAP_VIDEO_CAPTURE;
constexpr std::uint32_t per_node = V4L2_CAP_DEVICE_CAPS;

// A device folder whose nodes answer from a table; a node missing from it cannot be opened.
DeviceFolder canned(std::vector<std::string> entries, std::map<std::string, NodeCapabilities> nodes)
{
    return DeviceFolder{
        .folder = "/dev",
        .entry_names = [entries] { return entries; },
        .query = [nodes](std::filesystem::path const& node) -> std::optional<NodeCapabilities> {
            auto found = nodes.find(node.filename().string());
            if (found == nodes.end())
                return std::nullopt;
            return found->second;
        },
    };
}

TEST(VideoDeviceListing, ListsCaptureNodesByNumberWithTheirCardNames)
{
    auto folder = canned(
        {"video10", "null", "video2", "video1", "video0", "video3", "video4", "video5", "video", "videoX",
         "video6", "video7", "video8"},
        {
            {"video10", {"Cam Ten", capture | per_node, capture}},
            {"video2", {"Cam Two", capture | per_node, capture}},
            // The metadata node of the same camera: whole-device caps say capture, the node does not.
            {"video1", {"Cam Two", capture | V4L2_CAP_META_CAPTURE | per_node, V4L2_CAP_META_CAPTURE}},
            {"video0", {"Planar", V4L2_CAP_VIDEO_CAPTURE_MPLANE | per_node, V4L2_CAP_VIDEO_CAPTURE_MPLANE}},
            {"video3", {"", capture | per_node, capture}},                    // unnamed
            {"video4", {"Output Only", V4L2_CAP_VIDEO_OUTPUT, 0}},              // no capture
            {"video5", {"Old Driver", capture, 0}},                             // no per-node caps
            {"video", {"Not A Node", capture, 0}},
            {"videoX", {"Not A Node", capture, 0}},
            {"video6", {"Cam Two", capture | per_node, capture}},               // same name again
            {"video7", {"Bad \xff Name", capture | per_node, capture}},
            // video8 cannot be opened
        });
    auto devices = capture_devices(folder);
    std::vector<std::pair<std::string, std::string>> listed;
    for (auto const& device : devices)
        listed.emplace_back(device.name, device.node.string());
    // Order is by node number, so video10 comes last. Dropped are null, video and videoX (no
    // number), video1 (its node caps lack capture), video3 (no name), video4 (no capture) and
    // video8 (cannot open). video5 stays through its whole-device caps, and multiplanar capture
    // counts for video0.
    std::vector<std::pair<std::string, std::string>> expected{
        {"Planar", "/dev/video0"},      {"Cam Two", "/dev/video2"},
        {"Old Driver", "/dev/video5"},  {"Cam Two", "/dev/video6"},
        {"Bad \xEF\xBF\xBD Name", "/dev/video7"}, {"Cam Ten", "/dev/video10"},
    };
    EXPECT_EQ(listed, expected);

    EXPECT_EQ(node_named(devices, "Cam Two"), std::filesystem::path("/dev/video2")) << "the first of equal names";
    EXPECT_EQ(node_named(devices, "Cam Ten"), std::filesystem::path("/dev/video10"));
    // Names match exactly, so a different case finds nothing, and the empty name finds nothing
    // because the unnamed node was never listed.
    EXPECT_EQ(node_named(devices, "cam ten"), std::nullopt);
    EXPECT_EQ(node_named(devices, ""), std::nullopt);
}

TEST(VideoDeviceListing, NoDevicesGiveAnEmptyList)
{
    EXPECT_TRUE(capture_devices(canned({}, {})).empty());
    // A listed entry that cannot be opened gives no device rather than an error.
    EXPECT_TRUE(capture_devices(canned({"video0"}, {})).empty());
}

TEST(VideoDeviceListing, CommandAnswersTheMachinesCamerasAsAnArray)
{
    auto devices = capture_devices(system_device_folder());
    // Only a machine without cameras has a known answer, so the check runs there alone.
    if (!devices.empty())
        GTEST_SKIP() << "this machine has cameras";
    EXPECT_EQ(success_json(reeltwine::testing::call("list_video_devices")), "[]");
}

} // namespace
} // namespace reeltwine::platform::v4l2
