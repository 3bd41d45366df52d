#pragma once

#include "common/result.h"
#include "shell/assets/asset_table.h"

#include <WebView2.h>

namespace reeltwine::windows_shell {

// Serves the packed page to the web view: every request under the app's origin is answered
// from `assets` as on Linux (an unknown path with the page document); any other address is
// left to the web view. `assets` must outlive the web view.
Result<void> serve_page_resources(ICoreWebView2& view, ICoreWebView2Environment& environment, AssetTable const& assets);

} // namespace reeltwine::windows_shell
