#pragma once

#include "shell/assets/asset_table.h"
#include "shell/gtk/page_bridge.h"

#include <webkit2/webkit2.h>

namespace reeltwine::gtk {

// Serves the embedded page under the app's scheme from memory, unpacking per request, and
// hands the bridge's calls on the same scheme to `bridge`. Both must outlive the context.
void register_asset_protocol(WebKitWebContext* context, AssetTable const& assets, PageBridge& bridge);

} // namespace reeltwine::gtk
