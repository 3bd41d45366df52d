#pragma once

#include "lib/page_call.h"
#include "shell/app_context.h"
#include "shell/bridge/page_scripts.h"

#include <filesystem>
#include <optional>

namespace reeltwine::gtk {

// How the window layer answers a page call of the program's own commands.
using PageCallHandler = void (*)(PageCall call);
// Called once on the main thread when the event loop has started and the window exists.
using SetupHook = Result<void> (*)(AppHandle const& app);

// Drives WebKit's automation (WebDriver); only the test executable switches it on.
enum class Automation { Off, Allowed };

// The window layer: GTK 3 window, WebKitGTK web view, the asset protocol, the page
// bridge and the two plugins. Registration first, then run(), which never returns.
class AppBuilder {
public:
    AppBuilder& register_opener_plugin(bridge::LinkHandling links);
    AppBuilder& register_file_system_plugin();
    AppBuilder& on_page_call(PageCallHandler handler);
    AppBuilder& on_setup(SetupHook hook);
    AppBuilder& set_automation(Automation automation);

    // Builds the application (display, web context) and runs the window event loop on
    // this thread. The process ends inside: 0 when the window closes, 101 on a fatal
    // start-up failure.
    [[noreturn]] void run(ApplicationContext context, std::filesystem::path resource_dir);

private:
    std::optional<bridge::LinkHandling> m_opener;
    bool m_file_system = false;
    PageCallHandler m_page_call_handler = nullptr;
    SetupHook m_setup_hook = nullptr;
    Automation m_automation = Automation::Off;
};

} // namespace reeltwine::gtk
