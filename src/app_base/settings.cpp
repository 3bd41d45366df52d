/*
 * Holds the default settings and lets any of them be replaced by name. A fixed table pairs each
 * setting's name with a setter that writes the matching member. apply_setting and setting_names
 * both walk this table, so an entry added there is both settable and listed.
 */
#include "app_base/settings.h"

#include "app_base/app_identity.h"
#include "platform/executable_path.h"
#include "platform/files.h"

#include <array>
#include <utility>

namespace reeltwine {

namespace {

using Field = std::pair<std::string_view, void (*)(Settings&, std::string_view)>;

// The declared size must equal the number of entries. softcam_dir is the one entry whose text is
// converted to a path before it is stored.
constexpr std::array<Field, 5> fields{{
    {"softcam_release_api_url", [](Settings& s, std::string_view v) { s.softcam_release_api_url = v; }},
    {"softcam_release_page_url", [](Settings& s, std::string_view v) { s.softcam_release_page_url = v; }},
    {"softcam_dir", [](Settings& s, std::string_view v) { s.softcam_dir = files::path_from_utf8(v); }},
    {"regsvr32_program", [](Settings& s, std::string_view v) { s.regsvr32_program = v; }},
    {"ad_site_origin", [](Settings& s, std::string_view v) { s.ad_site_origin = v; }},
}};

} // namespace

Settings default_settings()
{
    // regsvr32_program starts empty here and changes only when a setting of that name is applied.
    return Settings{
        .softcam_release_api_url = "https://api.github.com/repos/tshino/softcam/releases/latest",
        .softcam_release_page_url = "https://github.com/tshino/softcam/releases",
        // Beside the data folder, not in it: the page's file-system plugin may write
        // anywhere in that folder, and the program loads the driver library it finds here.
        .softcam_dir = platform::application_data_folder(std::string(app_identifier) + ".softcam"),
        .regsvr32_program = {},
        .ad_site_origin = "https://reeltwine.com",
    };
}

Result<void> apply_setting(Settings& settings, std::string_view name, std::string_view value)
{
    // Names are matched exactly, and the value replaces the member without any check.
    for (auto const& [field_name, set] : fields) {
        if (field_name == name) {
            set(settings, value);
            return {};
        }
    }
    return Error{"unknown setting: " + std::string(name)};
}

std::vector<std::string_view> setting_names()
{
    std::vector<std::string_view> names;
    // Names come out in the table's order.
    for (auto const& field : fields)
        names.push_back(field.first);
    return names;
}

} // namespace reeltwine
