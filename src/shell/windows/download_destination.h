#pragma once

#include "common/result.h"

#include <WebView2.h>

namespace reeltwine::windows_shell {

// The web view's downloads go to the user's Downloads folder (made if missing) under the
// name the web view suggests, never replacing a file. A web view too old to tell of its
// downloads keeps its own choice.
Result<void> save_downloads_in_download_folder(ICoreWebView2& view);

} // namespace reeltwine::windows_shell
