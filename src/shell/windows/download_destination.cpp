/*
 * Steers each download the web view starts into the user's Downloads folder.
 * save_downloads_in_download_folder registers a DownloadStarting handler on the view. For each
 * download, choose_destination reads the web view's proposed path and finds the known Downloads
 * folder, creating it if missing. It then puts a path from unused_download_path in place of the
 * proposal, or cancels the download when no folder can be found.
 */
#include "shell/windows/download_destination.h"

#include "platform/windows/com_pointer.h"
#include "platform/windows/hresult_text.h"
#include "shell/downloads.h"
#include "shell/windows/web_view_handler.h"
#include "shell/windows/web_view_text.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <knownfolders.h>
#include <shlobj.h>

namespace reeltwine::windows_shell {

namespace {

using DownloadStarting = EventHandler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                      ICoreWebView2DownloadStartingEventArgs*>;

std::optional<std::filesystem::path> user_download_folder()
{
    PWSTR folder = nullptr;
    // KF_FLAG_CREATE lets the shell create the folder. The returned string is freed below whatever
    // the call's result, since CoTaskMemFree accepts null.
    HRESULT const found = ::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(found) && folder)
        path = std::filesystem::path(folder);
    ::CoTaskMemFree(folder);
    if (!path)
        return std::nullopt;
    // A failure to create the folder is ignored here: the path is still returned.
    std::error_code ignored;
    std::filesystem::create_directories(*path, ignored);
    return path;
}

// The web view's own choice is a full path in its default folder: its last component is
// the name the download suggests.
HRESULT choose_destination(ICoreWebView2DownloadStartingEventArgs& arguments)
{
    WebViewText proposed;
    // Without the proposed path there is no suggested name to keep, so the web view's own choice
    // stands.
    if (FAILED(arguments.get_ResultFilePath(proposed.out())))
        return S_OK;
    auto folder = user_download_folder();
    if (!folder) {
        // Nowhere of the user's to put it: no download rather than one in an unknown place.
        arguments.put_Cancel(TRUE);
        return S_OK;
    }
    auto const path = unused_download_path(*folder, proposed.utf8());
    arguments.put_ResultFilePath(path.c_str());
    return S_OK;
}

} // namespace

Result<void> save_downloads_in_download_folder(ICoreWebView2& view)
{
    platform::ComPointer<ICoreWebView2_4> downloads_view;
    // A view without ICoreWebView2_4 offers no download events. That is not an error, and its
    // downloads keep the web view's choice.
    if (FAILED(view.QueryInterface(IID_ICoreWebView2_4, downloads_view.out_void())) || !downloads_view)
        return {};
    auto* handler = DownloadStarting::create(IID_ICoreWebView2DownloadStartingEventHandler,
                                             [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* arguments) {
                                                 return arguments ? choose_destination(*arguments) : S_OK;
                                             });
    EventRegistrationToken token{};
    HRESULT const added = downloads_view->add_DownloadStarting(handler, &token);
    // The view holds its own reference once the handler is added. The creator's first reference is
    // dropped whether or not the add succeeded.
    handler->Release();
    if (FAILED(added))
        return Error{"cannot take the web view's downloads: " + platform::hresult_text(added)};
    return {};
}

} // namespace reeltwine::windows_shell
