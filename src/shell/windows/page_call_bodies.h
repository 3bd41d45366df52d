#pragma once

#include "app_base/app_handle.h"
#include "common/result.h"
#include "shell/bridge/body_tickets.h"
#include "shell/windows/page_calls.h"

#include <memory>
#include <string_view>
#include <WebView2.h>

namespace reeltwine::windows_shell {

// The window message that tells the window's thread that answers to posted call bodies
// wait (PageCallBodies::finish_answered); it carries nothing.
inline constexpr UINT page_body_answer_message = WM_APP + 16;

// Whether an address of the app's origin is a call body's post rather than a page file.
bool is_call_body_address(std::string_view address);

// Calls whose arguments are a call body (call_body.h). The relay asks for a ticket by web
// message (page_calls.h); the page's world posts the body to the app's scheme with it,
// which the web view raises as a resource request. A post is taken only with the ticket
// issued for its call, spent on taking it, while the view is on the app's own pages; the
// response waits (the request's deferral) until the command settles, then goes back on the
// window's thread. Lives on the window's thread.
class PageCallBodies {
public:
    static Result<std::shared_ptr<PageCallBodies>> take(ICoreWebView2& view, ICoreWebView2Environment& environment,
                                                        HWND window, std::shared_ptr<bridge::BodyTickets> tickets,
                                                        PageCallRoute route, AppHandle app);
    ~PageCallBodies();
    PageCallBodies(PageCallBodies const&) = delete;
    PageCallBodies& operator=(PageCallBodies const&) = delete;

    // Responds to the posts whose answers have come; at page_body_answer_message.
    void finish_answered();
    // The window is going: the waiting posts are let go, and answers that come later are
    // dropped where they come.
    void close();

private:
    struct State;
    explicit PageCallBodies(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace reeltwine::windows_shell
