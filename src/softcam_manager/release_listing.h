#pragma once

#include "common/result.h"

#include <string>

namespace reeltwine {

// The download address of the first asset named "*.zip" in a release listing of the
// GitHub REST form (already checked to be JSON).
Result<std::string> zip_asset_download_url(std::string listing_json);

} // namespace reeltwine
