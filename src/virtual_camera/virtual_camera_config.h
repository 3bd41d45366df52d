#pragma once

#include "app_base/argument_kinds.h"
#include "app_base/record_kind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace reeltwine {

// What one start of the virtual camera asks for.
struct VirtualCameraConfig {
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t fps = 30;
    std::string camera_name = "ReelTwine Virtual Camera";
};

// Used when the call carries no `config` or null.
inline VirtualCameraConfig default_virtual_camera_config() { return {}; }

// The frame sender ticks every 1000 / fps whole milliseconds and the driver takes a
// picture of width x height x 3 bytes counted in 32 bits; a config outside these
// limits is refused with a reason that names the limit. Success otherwise.
Result<void> check_virtual_camera_limits(VirtualCameraConfig const& config);

} // namespace reeltwine

template <>
struct reeltwine::arguments::RecordFields<reeltwine::VirtualCameraConfig> {
    static constexpr std::string_view name = "VirtualCameraConfig";
    static constexpr auto fields = std::make_tuple(field<U32>("width", &VirtualCameraConfig::width),
                                                   field<U32>("height", &VirtualCameraConfig::height),
                                                   field<U32>("fps", &VirtualCameraConfig::fps),
                                                   field<Text>("camera_name", &VirtualCameraConfig::camera_name));
};

namespace reeltwine::arguments {

// The argument `config` of `start_virtual_camera`: absent or null means none.
struct VirtualCameraConfigArg {
    using Type = std::optional<VirtualCameraConfig>;
    static constexpr bool is_optional = true;
    static Result<Type> from_json(json::Value const& value);
};

} // namespace reeltwine::arguments
