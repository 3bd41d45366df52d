#pragma once

#include "app_base/app_identity.h"
#include "app_base/settings.h"
#include "shell/assets/asset_table.h"
#include "shell/plugins/file_scope.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace reeltwine {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

// Parses "MAJOR.MINOR.PATCH" (no leading zeros, no pre-release part).
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string product_name;
    SemanticVersion version;
    std::string identifier;
};

struct WindowConfig {
    std::string label;
    // An asset of the embedded page, never an outside address.
    std::string page;
    std::string title;
    double width = 0;
    double height = 0;
};

// The application's one window, "main". Inline: a window layer that has no file-system
// plugin yet can take it without the rest of the context.
inline WindowConfig main_window_config()
{
    return WindowConfig{.label = "main", .page = "index.html", .title = std::string(app_product_name),
                        .width = 1200.0, .height = 600.0};
}

// Which plugin commands the page may call; the program's own commands need no grant.
struct Permissions {
    std::vector<std::string> plugin_commands;
    fs_plugin::Scope file_scope;
};

// The fixed description of the application the window layer needs before it opens a window.
struct ApplicationContext {
    PackageInfo package;
    std::vector<WindowConfig> windows;
    Permissions permissions;
    Settings settings;
    std::span<std::uint8_t const> default_window_icon_rgba;
    AssetTable const* assets = nullptr;
};

// Builds the context from its fixed values and the given page assets. A fixed value
// that does not parse throws: building the context then fails abnormally.
ApplicationContext generated_context(AssetTable const& assets);

// The file-system plugin's scope under these settings: the application's folders, less
// any that would hold the driver folder.
fs_plugin::Scope file_scope_for(Settings const& settings);

bool is_permitted_plugin_command(Permissions const& permissions, std::string_view command);

} // namespace reeltwine
