#pragma once

#include "shell/assets/asset_table.h"

namespace reeltwine {

// The built page, compressed into the executable at build time (generated source, in
// the page assets library that only the window programs link).
AssetTable const& embedded_page_assets();

} // namespace reeltwine
