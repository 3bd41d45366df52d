/*
 * Validates a camera config, both on its own and while reading the `config` argument from JSON.
 * There, null yields an empty optional, and any other value must parse as a record and then pass
 * the limits.
 */
#include "virtual_camera/virtual_camera_config.h"

#include <string>

namespace reeltwine {

Result<void> check_virtual_camera_limits(VirtualCameraConfig const& config)
{
    // 0 is refused because the sender's tick period is 1000 / fps, and above 1000 that period
    // would come out as 0 ms.
    if (config.fps < 1 || config.fps > 1000)
        return Error{"fps must lie between 1 and 1000, got " + std::to_string(config.fps)};
    // The driver takes width and height as signed 32-bit values.
    constexpr std::uint64_t side_limit = std::uint64_t{1} << 31;
    if (config.width >= side_limit || config.height >= side_limit) {
        return Error{"width and height must each stay below 2147483648, got " + std::to_string(config.width) + "x" +
                     std::to_string(config.height)};
    }
    constexpr std::uint64_t size_limit = std::uint64_t{1} << 32;
    // Each side is below 2^31 here, so the product fits in 64 bits. 1920x1080 gives 6,220,800,
    // while 40000x40000 gives 4,800,000,000 and is refused.
    auto picture_bytes = std::uint64_t{config.width} * config.height * 3;
    if (picture_bytes >= size_limit) {
        return Error{"width x height x 3 must stay below 4294967296 bytes, got " + std::to_string(picture_bytes)};
    }
    return {};
}

} // namespace reeltwine

namespace reeltwine::arguments {

Result<VirtualCameraConfigArg::Type> VirtualCameraConfigArg::from_json(json::Value const& value)
{
    if (value.is_null())
        return Type{};
    auto config = RecordKind<VirtualCameraConfig>::from_json(value);
    if (config.is_error())
        return config.release_error();
    auto within_limits = check_virtual_camera_limits(*config);
    if (within_limits.is_error())
        return within_limits.release_error();
    return Type{config.release_value()};
}

} // namespace reeltwine::arguments
