#pragma once

#include "lib/page_call.h"
#include "shell/bridge/page_scripts.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace reeltwine::gtk {

// What the page's calls reach: the scripts' settings, the handle every call carries, and
// where calls go. Lives as long as the content managers made from it.
struct PageBridge {
    std::string ad_site_origin;
    bridge::LinkHandling links = bridge::LinkHandling::LeaveToThePage;
    AppHandle app;
    std::function<void(PageCall)> route;
    // The view whose address is checked before a call is taken; set once it exists.
    WebKitWebView* view = nullptr;
};

// A content manager (a new reference) with the top-frame page script, the relay in its
// isolated world and the native handler that only the relay can see. Answers go back
// on the GTK main thread, whichever thread settles them.
WebKitUserContentManager* create_bridge_content_manager(PageBridge& bridge);

} // namespace reeltwine::gtk
