/*
 * Lists the V4L2 video capture devices and their card names for the page and the camera lookup.
 * capture_devices takes the videoN entries of a DeviceFolder in number order, queries each through
 * the folder's query function and keeps those that capture video and have a non-empty card name;
 * system_device_folder binds that to /dev and query_node's VIDIOC_QUERYCAP.
 * current_capture_devices returns the canned list instead once a test has set one.
 */
#include "platform/video_devices.h"

#include "common/text_format.h"
#include "platform/linux/v4l2_devices.h"
#include "runtime/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

namespace reeltwine::platform {

namespace v4l2 {

namespace {

// N of a "videoN" entry; none for any other name.
std::optional<unsigned> video_node_number(std::string_view name)
{
    constexpr std::string_view prefix = "video";
    // "video" alone and names like "video1a" or "video-1" give none; "video10" gives 10.
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return std::nullopt;
    auto digits = name.substr(prefix.size());
    unsigned number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

bool captures_video(NodeCapabilities const& capabilities)
{
    // Per-node capabilities when the driver reports them; the whole device's otherwise.
    std::uint32_t node_caps = (capabilities.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
        ? capabilities.device_caps
        : capabilities.capabilities;
    return (node_caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::optional<NodeCapabilities> query_node(std::filesystem::path const& node)
{
    // Read-write first, read-only when that is refused; O_NONBLOCK keeps the open from waiting on
    // the device.
    runtime::UniqueFd descriptor(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.is_open())
        descriptor.reset(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.is_open())
        return std::nullopt;
    v4l2_capability answer{};
    int outcome;
    do {
        outcome = ::ioctl(descriptor.get(), VIDIOC_QUERYCAP, &answer);
    } while (outcome < 0 && errno == EINTR);
    if (outcome < 0)
        return std::nullopt;
    // card is a fixed byte array that need not end in a NUL, so strnlen bounds it by the array
    // size.
    auto card = reinterpret_cast<char const*>(answer.card);
    return NodeCapabilities{
        .card = std::string(card, strnlen(card, sizeof answer.card)),
        .capabilities = answer.capabilities,
        .device_caps = answer.device_caps,
    };
}

// Written once before start-up by a test executable, only read after that.
std::optional<std::vector<CaptureDevice>>& canned_capture_devices()
{
    static std::optional<std::vector<CaptureDevice>> devices;
    return devices;
}

std::vector<std::string> folder_entry_names(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // A listing error stops the loop without throwing and returns the names read so far, or none.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    return names;
}

} // namespace

DeviceFolder system_device_folder()
{
    std::filesystem::path folder = "/dev";
    return DeviceFolder{
        .folder = folder,
        .entry_names = [folder] { return folder_entry_names(folder); },
        .query = query_node,
    };
}

std::vector<CaptureDevice> capture_devices(DeviceFolder const& folder)
{
    std::vector<std::pair<unsigned, std::string>> nodes;
    for (auto& name : folder.entry_names()) {
        if (auto number = video_node_number(name))
            nodes.emplace_back(*number, std::move(name));
    }
    // Pairs sort by number first, so video2 comes before video10, which a text sort would reverse.
    std::sort(nodes.begin(), nodes.end());

    std::vector<CaptureDevice> devices;
    for (auto const& [number, name] : nodes) {
        auto node = folder.folder / name;
        auto capabilities = folder.query(node);
        // Nodes that cannot be opened or queried, do not capture or have an empty card are skipped
        // rather than failing the listing.
        if (!capabilities || !captures_video(*capabilities) || capabilities->card.empty())
            continue;
        devices.push_back(CaptureDevice{.name = lossy_utf8(capabilities->card), .node = node});
    }
    return devices;
}

std::vector<CaptureDevice> current_capture_devices()
{
    // Once set, the canned list is returned on every call and /dev is never read.
    if (auto const& canned = canned_capture_devices())
        return *canned;
    return capture_devices(system_device_folder());
}

void use_canned_capture_devices(std::vector<CaptureDevice> devices)
{
    canned_capture_devices() = std::move(devices);
}

std::optional<std::filesystem::path> node_named(std::vector<CaptureDevice> const& devices,
                                                std::string_view name)
{
    for (auto const& device : devices) {
        // With duplicate names the first device wins, which for a folder listing is the lowest
        // node number.
        if (device.name == name)
            return device.node;
    }
    return std::nullopt;
}

} // namespace v4l2

Result<std::vector<std::string>> list_video_input_devices()
{
    std::vector<std::string> names;
    // Names come back in listing order, duplicates included.
    for (auto& device : v4l2::current_capture_devices())
        names.push_back(std::move(device.name));
    return names;
}

} // namespace reeltwine::platform
