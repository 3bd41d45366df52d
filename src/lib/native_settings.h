#pragma once

#include "app_base/settings.h"

namespace reeltwine {

// Hands the subsystems the settings they read (the driver folder, the release address,
// the registration tool) before the first call can run. Every start-up calls it once.
void install_native_settings(Settings const& settings);

} // namespace reeltwine
