#pragma once

#include <webkit2/webkit2.h>

namespace reeltwine::gtk {

// The page polls the native side on timers. WebKit slows the timers of a hidden (minimized)
// page to one firing a second, which lets the stream's frame queue fill and stalls the
// camera: keep them at their own pace. Painting still stops while the window is minimized.
// A WebKit without the feature list, or without this feature, is left as it is.
void keep_timers_running_while_hidden(WebKitSettings* settings);

} // namespace reeltwine::gtk
