#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine::platform::v4l2 {

// What VIDIOC_QUERYCAP tells about one node.
struct NodeCapabilities {
    std::string card; // raw bytes up to the first NUL
    std::uint32_t capabilities = 0;
    std::uint32_t device_caps = 0;
};

// The device folder as the listing sees it; tests hand in canned devices.
struct DeviceFolder {
    std::filesystem::path folder;
    std::function<std::vector<std::string>()> entry_names;
    // None when the node cannot be opened or queried.
    std::function<std::optional<NodeCapabilities>(std::filesystem::path const&)> query;
};

DeviceFolder system_device_folder();

struct CaptureDevice {
    std::string name; // the card name as UTF-8
    std::filesystem::path node;
};

// The video capture nodes (single- or multi-planar) named videoN, by N, with a card name.
std::vector<CaptureDevice> capture_devices(DeviceFolder const& folder);

// The capture devices the listing and the camera lookup use: the system folder's, or the
// canned ones a test executable put in their place.
std::vector<CaptureDevice> current_capture_devices();

// Test executables only, once before start-up (before any other thread runs): the machine's
// devices are replaced by `devices` for the rest of the process.
void use_canned_capture_devices(std::vector<CaptureDevice> devices);

// The node of the first device called `name` (names compare byte for byte).
std::optional<std::filesystem::path> node_named(std::vector<CaptureDevice> const& devices,
                                                std::string_view name);

} // namespace reeltwine::platform::v4l2
