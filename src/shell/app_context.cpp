/*
 * Builds the ApplicationContext from the app's build-time constants. The version string must parse
 * as strict major.minor.patch, or generated_context throws. Permissions list the two opener
 * commands plus each file-system plugin command with its prefix. The file scope comes from the
 * default settings.
 */
#include "shell/app_context.h"

#include "app_base/app_identity.h"
#include "shell/plugins/file_system.h"
#include "shell/plugins/plugin_calls.h"
#include "shell/window_icon.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace reeltwine {

// Example: "1.2.3" gives {1,2,3}; "1.02.3" fails on the leading zero; "1.2.3-beta" fails because
// '-' is left over.
Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    std::uint64_t parts[3]{};
    char const* cursor = text.data();
    char const* end = text.data() + text.size();
    for (int index = 0; index < 3; ++index) {
        if (index > 0) {
            if (cursor == end || *cursor != '.')
                return Error{"invalid version " + std::string(text)};
            ++cursor;
        }
        // Only a 0 followed by another digit is refused, so a lone "0", as in "0.1.0", passes.
        if (cursor != end && *cursor == '0' && cursor + 1 != end && cursor[1] >= '0' && cursor[1] <= '9')
            return Error{"invalid version " + std::string(text) + ": leading zero"};
        // from_chars fails on an empty part or a non-digit, and gives result_out_of_range above
        // the uint64_t maximum.
        auto [next, error] = std::from_chars(cursor, end, parts[index]);
        if (error != std::errc())
            return Error{"invalid version " + std::string(text)};
        cursor = next;
    }
    if (cursor != end)
        return Error{"invalid version " + std::string(text)};
    return SemanticVersion{parts[0], parts[1], parts[2]};
}

ApplicationContext generated_context(AssetTable const& assets)
{
    auto version = parse_semantic_version(app_version);
    // An unparsable build version is fatal here, with the parser's message.
    if (version.is_error())
        throw std::runtime_error(version.error().message);

    auto settings = default_settings();
    Permissions permissions{
        .plugin_commands = {std::string(opener_open_url), std::string(opener_reveal_item)},
        .file_scope = file_scope_for(settings),
    };
    // Each plugin command name is stored with fs_command_prefix in front.
    for (auto name : fs_plugin::command_names)
        permissions.plugin_commands.push_back(std::string(fs_command_prefix) + std::string(name));

    return ApplicationContext{
        .package = {.product_name = std::string(app_product_name), .version = version.value(),
                    .identifier = std::string(app_identifier)},
        .windows = {main_window_config()},
        .permissions = std::move(permissions),
        .settings = std::move(settings),
        .default_window_icon_rgba = window_icon_rgba(),
        .assets = &assets,
    };
}

fs_plugin::Scope file_scope_for(Settings const& settings)
{
    return fs_plugin::without_roots_holding(fs_plugin::application_scope(app_identifier), settings.softcam_dir);
}

bool is_permitted_plugin_command(Permissions const& permissions, std::string_view command)
{
    // Exact, case-sensitive match against the full listed name.
    return std::ranges::find(permissions.plugin_commands, command) != permissions.plugin_commands.end();
}

} // namespace reeltwine
