#pragma once

#include <webkit2/webkit2.h>

namespace reeltwine::gtk {

// The web view's downloads go to the user's download folder under the name the page
// gives, never replacing a file.
void save_downloads_in_download_folder(WebKitWebContext* context);

} // namespace reeltwine::gtk
