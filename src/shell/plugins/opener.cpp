/*
 * Decides which addresses the opener hands to the desktop: http and https with a host part, and
 * mailto and tel with anything after the colon. refusal_message gives the text used for every
 * other address.
 */
#include "shell/plugins/opener.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace reeltwine::opener {

bool is_allowed_url(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    // The scheme is lowercased so that "HTTPS:" matches too.
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto rest = url.substr(colon + 1);
    // Control characters and spaces have no place in an address handed to another program.
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return false;
    if (scheme == "http" || scheme == "https")
        return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
    if (scheme == "mailto" || scheme == "tel")
        return !rest.empty();
    return false;
}

std::string refusal_message(std::string_view url)
{
    return "Not allowed to open url " + std::string(url) + ": only http, https, mailto and tel addresses are opened";
}

} // namespace reeltwine::opener
