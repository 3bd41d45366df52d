/*
 * Carries out desktop actions through GIO for the GTK layer: opening a URI with its default
 * application, showing a file in the file manager, and finding the user's download folder.
 */
#include "shell/gtk/desktop.h"

#include <gio/gio.h>
#include <memory>

namespace reeltwine::gtk {

namespace {

// Deleter used with unique_ptr so a GError is freed on every return path.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

} // namespace

Result<void> open_with_default_application(std::string const& url)
{
    GError* raw_error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) {
        std::unique_ptr<GError, ErrorFree> error(raw_error);
        // A failed launch may leave no GError, so a fixed message stands in for its text.
        return Error{"cannot open " + url + ": " + (error ? error->message : "no application for it")};
    }
    return {};
}

Result<void> reveal_in_file_manager(std::filesystem::path const& path)
{
    // g_filename_to_uri fails for a relative path, which is reported instead of being revealed.
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
    if (!uri)
        return Error{"cannot reveal \"" + path.string() + "\": not a valid file name"};
    GError* raw_error = nullptr;
    // Asks the session bus's FileManager1 service to show and select the item, waiting up to 5000
    // ms; any success ends here.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error)) {
        char const* uris[] = {uri.get(), nullptr};
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error);
        g_object_unref(bus);
        if (result) {
            g_variant_unref(result);
            return {};
        }
    }
    // Any bus or call error is dropped, and the fallback opens the parent folder with its default
    // application, without selecting the item.
    if (raw_error)
        g_error_free(raw_error);
    return open_with_default_application(std::string(
        std::unique_ptr<gchar, decltype(&g_free)>(g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr),
                                                  &g_free)
            .get()));
}

std::filesystem::path user_download_folder()
{
    // Uses the XDG download directory; when it is unset, the fallback is ~/Downloads under the
    // home directory.
    if (char const* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        return folder;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

} // namespace reeltwine::gtk
