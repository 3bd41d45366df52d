#pragma once

#include "lib/page_call.h"
#include "shell/bridge/body_tickets.h"
#include "shell/bridge/page_scripts.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace reeltwine::gtk {

// What the page's calls reach: the scripts' settings, the handle every call carries, and
// where calls go. Lives as long as the web context and the content managers made from it.
struct PageBridge {
    std::string ad_site_origin;
    bridge::LinkHandling links = bridge::LinkHandling::LeaveToThePage;
    AppHandle app;
    std::function<void(PageCall)> route;
    // The view whose address is checked before a call is taken; set once it exists.
    WebKitWebView* view = nullptr;
    // Written only into the relay's script; every call is proved with it, a call body by the
    // ticket the relay asked for with it.
    std::string token = bridge::new_secret();
    bridge::BodyTickets tickets{};
};

// A content manager (a new reference) with the top-frame page script and the relay in its
// isolated world, both only for the app's own pages, and the relay's message handler,
// which takes calls whose arguments are JSON text (`bridge` must outlive the manager).
WebKitUserContentManager* create_bridge_content_manager(PageBridge& bridge);

// Whether a request on the app's scheme is addressed to the bridge rather than to a page file.
bool is_bridge_request(WebKitURISchemeRequest* request);

// Takes a call body posted by the page's world with its ticket and finishes the request with
// its answer, on the GTK main thread, whichever thread settles it. Anything else under the
// bridge's path (another method, view or page, a missing ticket, one spent or issued for
// another call) is refused without reaching a command.
void take_bridge_request(PageBridge& bridge, WebKitURISchemeRequest* request);

} // namespace reeltwine::gtk
