#pragma once

#include "shell/assets/asset_table.h"

#include <webkit2/webkit2.h>

namespace reeltwine::gtk {

// Serves the embedded page under the app's scheme from memory, unpacking per request.
// `assets` must outlive the context.
void register_asset_protocol(WebKitWebContext* context, AssetTable const& assets);

} // namespace reeltwine::gtk
