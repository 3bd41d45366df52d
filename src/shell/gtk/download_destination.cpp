/*
 * Sends each web-view download to the user's download folder: save_downloads_in_download_folder
 * hooks the context's download-started signal, and each new download's decide-destination handler
 * makes the folder and sets a file URI.
 */
#include "shell/gtk/download_destination.h"

#include "shell/downloads.h"
#include "shell/gtk/desktop.h"

#include <memory>
#include <system_error>

namespace reeltwine::gtk {

namespace {

using OwnedText = std::unique_ptr<gchar, decltype(&g_free)>;

gboolean decide_download_destination(WebKitDownload* download, gchar* suggested_name, gpointer)
{
    auto folder = user_download_folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto path = unused_download_path(folder, suggested_name ? suggested_name : "");
    OwnedText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
    if (!uri) {
        // A path with no file URI form cancels the download instead of leaving WebKit to pick one;
        // returning TRUE tells WebKit the destination has been decided.
        webkit_download_cancel(download);
        return TRUE;
    }
    // With overwrite off, WebKit does not replace a file already at that path.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_download_destination), nullptr);
}

} // namespace

void save_downloads_in_download_folder(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

} // namespace reeltwine::gtk
