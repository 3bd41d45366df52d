/*
 * Tests how Linux camera text becomes a v4l2 device: a listed name, or the part of a name before
 * its colon, picks that camera's path. A number picks /dev/videoN, and anything else is passed on
 * unchanged. The file also checks the fixed v4l2 input arguments and how argument lists are quoted
 * for the log.
 */
#include "camera_capture/camera_command_line.h"
#include "platform/linux/v4l2_camera_input.h"

#include <gtest/gtest.h>

namespace reeltwine {
namespace {

TEST(CameraInput, TheDeviceTextNamesAListedCameraANumberOrIsPassedOn)
{
    std::vector<platform::v4l2::CaptureDevice> const cameras{
        {"Integrated Camera: Integrated C", "/dev/video0"},
        {"USB Cam", "/dev/video2"},
        {"Integrated Camera: second", "/dev/video4"},
        {"3", "/dev/video10"},
    };
    struct Case {
        char const* text;
        char const* device;
    };
    Case const cases[]{
        {"USB Cam", "/dev/video2"},
        {"Integrated Camera: second", "/dev/video4"},
        {"Integrated Camera", "/dev/video0"}, // the part before the colon; the first in listing order
        {"3", "/dev/video10"},                // a listed name wins over the number
        {"0", "/dev/video0"},
        {"12", "/dev/video12"},
        {"", ""},
        {"-1", "-1"},
        {"Nobody's Cam", "Nobody's Cam"},
        {"/dev/video7", "/dev/video7"},
    };
    for (auto const& [text, device] : cases)
        EXPECT_EQ(platform::v4l2_device_for(text, cameras), device) << text;
    // With no cameras listed, the text is used as the device as it stands; the rate and size are
    // fixed at 30 and 640x480.
    EXPECT_EQ(platform::v4l2_input_args("usb", {}),
              (std::vector<std::string>{"-f", "v4l2", "-framerate", "30", "-video_size", "640x480", "-i", "usb"}));
}

TEST(CameraInput, TheLoggedArgumentListQuotesEachArgumentAsAStringLiteral)
{
    // Quotes and backslashes are escaped, and a comma stays inside its literal.
    EXPECT_EQ(argument_list_text({"-i", "My \"Cam\" \\ 1", "a,b"}), R"(["-i", "My \"Cam\" \\ 1", "a,b"])");
    EXPECT_EQ(argument_list_text({}), "[]");
}

} // namespace
} // namespace reeltwine
