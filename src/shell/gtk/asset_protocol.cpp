/*
 * Registers the app's scheme with WebKit and answers each request on it. Requests the bridge
 * recognises go to the page bridge; every other request is resolved in the asset table and served
 * from memory. An AppScheme holding references to both is allocated at registration and deleted
 * through WebKit's destroy callback.
 */
#include "shell/gtk/asset_protocol.h"

#include "shell/assets/asset_resolution.h"
#include "shell/bridge/page_scripts.h"

#include <libsoup/soup.h>

#include <string>
#include <vector>

namespace reeltwine::gtk {

namespace {

// Holds references only, so the asset table and the bridge must outlive the web context.
struct AppScheme {
    AssetTable const& assets;
    PageBridge& bridge;
};

void serve_asset(WebKitURISchemeRequest* request, AssetTable const& assets)
{
    char const* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is resolved as the empty path.
    auto served = resolve_asset_request(assets, path ? path : "");
    if (served.is_error()) {
        // Every resolution failure reaches the page as a not-found error carrying the resolver's
        // message.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The bytes move into a heap vector so the GBytes can point at them without a copy; the free
    // function deletes the vector when the last GBytes reference goes.
    auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); },
                                              bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    // The type above reaches only the loader; a fetch() sees just the headers given here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(headers, served->content_type.c_str(), nullptr);
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& scheme = *static_cast<AppScheme const*>(data);
    // Bridge requests are checked first, so a bridge call never falls through to the asset lookup.
    if (is_bridge_request(request))
        take_bridge_request(scheme.bridge, request);
    else
        serve_asset(request, scheme.assets);
}

} // namespace

void register_asset_protocol(WebKitWebContext* context, AssetTable const& assets, PageBridge& bridge)
{
    std::string scheme(bridge::app_scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure and CORS-enabled, never "local": a local scheme blocks module scripts.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // WebKit owns the AppScheme from here on and deletes it through the destroy callback.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_app_scheme, new AppScheme{assets, bridge},
                                           [](gpointer data) { delete static_cast<AppScheme*>(data); });
}

} // namespace reeltwine::gtk
