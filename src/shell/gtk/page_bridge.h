#pragma once

#include "lib/page_call.h"
#include "shell/bridge/page_scripts.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace reeltwine::gtk {

// A token made from the system's random source for one run of the program.
std::string new_bridge_token();

// What the page's calls reach: the scripts' settings, the handle every call carries, and
// where calls go. Lives as long as the web context and the content managers made from it.
struct PageBridge {
    std::string ad_site_origin;
    bridge::LinkHandling links = bridge::LinkHandling::LeaveToThePage;
    AppHandle app;
    std::function<void(PageCall)> route;
    // The view whose address is checked before a call is taken; set once it exists.
    WebKitWebView* view = nullptr;
    // Written only into the relay's script; a call on the app's scheme must carry it.
    std::string token = new_bridge_token();
};

// A content manager (a new reference) with the top-frame page script and the relay in its
// isolated world, both only for the app's own pages, and the relay's message handler,
// which takes calls whose arguments are JSON text (`bridge` must outlive the manager).
WebKitUserContentManager* create_bridge_content_manager(PageBridge& bridge);

// Whether a request on the app's scheme is addressed to the bridge rather than to a page file.
bool is_bridge_request(WebKitURISchemeRequest* request);

// Takes a call posted by the relay and finishes the request with its answer, on the GTK
// main thread, whichever thread settles it. Anything else under the bridge's path (another
// method, view or page, a wrong or missing token) is refused without reaching a command.
void take_bridge_request(PageBridge& bridge, WebKitURISchemeRequest* request);

} // namespace reeltwine::gtk
