/*
 * Turns off WebKit's hidden-page timer throttling by finding that feature in the full feature list
 * and disabling it in the given settings; older WebKit builds compile this to nothing.
 */
#include "shell/gtk/web_view_settings.h"

#include <string_view>

namespace reeltwine::gtk {

void keep_timers_running_while_hidden(WebKitSettings* settings)
{
#if WEBKIT_CHECK_VERSION(2, 42, 0)
    constexpr std::string_view throttling = "HiddenPageDOMTimerThrottling";
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        // Identifiers are compared as text; the first match is disabled and the search stops, and
        // the list is released either way.
        if (char const* identifier = webkit_feature_get_identifier(feature); identifier && identifier == throttling) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
            break;
        }
    }
    webkit_feature_list_unref(features);
#else
    (void)settings;
#endif
}

} // namespace reeltwine::gtk
