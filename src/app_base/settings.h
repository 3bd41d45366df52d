#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reeltwine {

// Values the application context carries beside its identity; each can be overridden
// by name (the headless host's --setting NAME=VALUE).
struct Settings {
    // GitHub REST form: https://HOST/repos/OWNER/REPO/releases/latest
    std::string softcam_release_api_url;
    // Quoted to the user when the driver has to be installed by hand.
    std::string softcam_release_page_url;
    // Folder that holds the 64-bit and 32-bit driver DLLs. The file-system plugin never
    // reaches it (a root that would hold it is left out of the plugin's scope).
    std::filesystem::path softcam_dir;
    // Tool that registers driver DLLs; empty where registration means nothing.
    std::string regsvr32_program;
    // Origin of the advertisement pages.
    std::string ad_site_origin;
};

Settings default_settings();

// Sets the setting called `name`; an unknown name is an error.
Result<void> apply_setting(Settings& settings, std::string_view name, std::string_view value);

std::vector<std::string_view> setting_names();

} // namespace reeltwine
