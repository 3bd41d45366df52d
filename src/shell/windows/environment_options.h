#pragma once

#include "platform/windows/com_pointer.h"

#include <WebView2.h>

namespace reeltwine::windows_shell {

// The options the web view's environment starts with: the app's own scheme registered as a
// secure scheme with an authority, so that the web view hands its requests to the window
// (it never routes an unregistered scheme to resource requests) and the page's posts on it
// go to its own origin. Everything else keeps the runtime's defaults.
platform::ComPointer<ICoreWebView2EnvironmentOptions> app_environment_options();

} // namespace reeltwine::windows_shell
