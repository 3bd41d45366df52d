#pragma once

#include "shell/assets/asset_table.h"

namespace reeltwine {

// tests/shell/fixture_page, packed by the same generator as the real page.
AssetTable const& fixture_page_assets();

} // namespace reeltwine
