#pragma once

#include "common/result.h"
#include "lib/page_call.h"
#include "shell/app_context.h"
#include "shell/plugins/file_scope.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace reeltwine {

// What the two plugins need from the desktop.
struct PluginServices {
    // Opens an address in the user's default application.
    std::function<Result<void>(std::string const& url)> open_url;
    // Shows a file in the desktop's file manager.
    std::function<Result<void>(std::filesystem::path const& path)> reveal_item;
    fs_plugin::Scope file_scope;
};

inline constexpr std::string_view opener_open_url = "plugin:opener|open_url";
inline constexpr std::string_view opener_reveal_item = "plugin:opener|reveal_item_in_dir";
inline constexpr std::string_view fs_command_prefix = "plugin:fs|";

// Takes a call of a granted plugin command and answers it from the blocking pool;
// returns false and leaves the call untouched for every other name.
bool dispatch_plugin_call(PageCall& call, std::shared_ptr<PluginServices const> const& services);

// The plugins a window layer registered.
struct RegisteredPlugins {
    bool opener = false;
    bool file_system = false;
};

// Routes one page call as every window layer does: a registered plugin's command that the
// permissions leave out is refused with "{name} not allowed", a granted one goes to the
// plugins, and every other call to `others`.
void route_page_call(PageCall call, RegisteredPlugins registered, Permissions const& permissions,
                     std::shared_ptr<PluginServices const> const& services,
                     std::function<void(PageCall)> const& others);

// Synchronous form of the opener's commands (the blocking pool runs it).
Answer run_opener_command(std::string_view command, CallPayload const& payload, PluginServices const& services);

} // namespace reeltwine
