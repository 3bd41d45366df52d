/*
 * Answers the web view's requests under the app's origin from the packed asset table.
 * serve_page_resources adds a filter for the origin and a handler that keeps its own reference to
 * the environment and a reference to assets. Each request goes to answer_request, which skips
 * other addresses and call-body posts, resolves the path, and sets either a 200 response carrying
 * the bytes or a 404 with no body. Returning S_OK without setting a response leaves the request to
 * the web view or to another handler.
 */
#include "shell/windows/page_resources.h"

#include "platform/windows/common/wide_text.h"
#include "platform/windows/hresult_text.h"
#include "platform/windows/com_pointer.h"
#include "shell/assets/asset_resolution.h"
#include "shell/bridge/page_scripts.h"
#include "shell/windows/page_call_bodies.h"
#include "shell/windows/web_message_relay.h"
#include "shell/windows/web_view_handler.h"
#include "shell/windows/web_view_text.h"

#include <memory>
#include <shlwapi.h>

namespace reeltwine::windows_shell {

namespace {

using ResourceRequested = EventHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                       ICoreWebView2WebResourceRequestedEventArgs*>;

// The request path of an address of the app's origin: what follows the origin, without
// the query or the fragment (as WebKit's request path on Linux).
std::string_view request_path(std::string_view address)
{
    // Callers pass only addresses that is_app_address accepted; the origin's length is cut off, so
    // the origin followed by /main/page.html?v=2#top gives /main/page.html.
    std::string_view path = address.substr(bridge::app_origin.size());
    return path.substr(0, path.find_first_of("?#"));
}

HRESULT answer_request(ICoreWebView2Environment& environment, AssetTable const& assets,
                       ICoreWebView2WebResourceRequestedEventArgs& arguments)
{
    platform::ComPointer<ICoreWebView2WebResourceRequest> request;
    HRESULT result = arguments.get_Request(request.out());
    // A request that cannot be read is left unanswered rather than failed.
    if (FAILED(result) || !request)
        return S_OK;
    WebViewText address;
    if (FAILED(request->get_Uri(address.out())))
        return S_OK;
    std::string const uri = address.utf8();
    // The filter is the app's origin; anything else is not ours to answer, nor are the
    // posts of call bodies (page_call_bodies.h).
    if (!bridge::is_app_address(uri) || is_call_body_address(uri))
        return S_OK;
    auto served = resolve_asset_request(assets, request_path(uri));
    platform::ComPointer<IStream> content;
    std::wstring headers;
    // With nothing resolved, the response keeps these defaults, a null stream and empty headers.
    int status = 404;
    wchar_t const* reason = L"Not Found";
    if (served.has_value()) {
        auto const& bytes = served->bytes;
        *content.out() = ::SHCreateMemStream(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
        // A null stream means the memory stream could not be made, reported as out of memory.
        if (!content)
            return E_OUTOFMEMORY;
        headers = L"Content-Type: " + wide_from_utf8(served->content_type);
        status = 200;
        reason = L"OK";
    }
    platform::ComPointer<ICoreWebView2WebResourceResponse> response;
    // content is null for a 404, giving a response with no body.
    result = environment.CreateWebResourceResponse(content.get(), status, reason, headers.c_str(), response.out());
    if (FAILED(result))
        return result;
    return arguments.put_Response(response.get());
}

} // namespace

Result<void> serve_page_resources(ICoreWebView2& view, ICoreWebView2Environment& environment, AssetTable const& assets)
{
    std::wstring const filter = wide_from_utf8(std::string(bridge::app_origin) + "/*");
    HRESULT result = view.AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result))
        return Error{"cannot serve the page: " + platform::hresult_text(result)};
    // The AddRef'd reference becomes the ComPointer's; the shared_ptr lets every copy of the
    // handler's lambda share that one reference.
    environment.AddRef();
    auto held = std::make_shared<platform::ComPointer<ICoreWebView2Environment>>();
    *held->out() = &environment;
    auto* handler = ResourceRequested::create(
        IID_ICoreWebView2WebResourceRequestedEventHandler,
        [held, &assets](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments) {
            return arguments ? answer_request(*held->get(), assets, *arguments) : E_POINTER;
        });
    EventRegistrationToken token{};
    result = view.add_WebResourceRequested(handler, &token);
    // Drops the creation reference; on success the view holds its own.
    handler->Release();
    if (FAILED(result))
        return Error{"cannot serve the page: " + platform::hresult_text(result)};
    return {};
}

} // namespace reeltwine::windows_shell
