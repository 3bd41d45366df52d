#pragma once

#include "app_base/app_handle.h"
#include "common/result.h"
#include "lib/page_call.h"
#include "shell/bridge/body_tickets.h"

#include <functional>
#include <memory>
#include <string>
#include <WebView2.h>

namespace reeltwine::windows_shell {

using PageCallRoute = std::function<void(PageCall)>;

// The window message that brings an answer (a heap-allocated std::wstring in LPARAM, the
// receiver's to delete) to the window's thread, where it is posted to the page.
inline constexpr UINT page_answer_message = WM_APP + 1;

// Takes the page's calls from the web view's top-level web messages (web_message_relay.h)
// and hands those of the app's own documents to `route`; every answer comes back to
// `window` as a page_answer_message. A message that asks for a ticket gets one from
// `tickets` (page_call_bodies.h).
Result<void> take_page_calls(ICoreWebView2& view, HWND window, PageCallRoute route, AppHandle app,
                             std::shared_ptr<bridge::BodyTickets> tickets);

// Posts an answer to the page, unless the view has left the app's own pages meanwhile.
void post_page_answer(ICoreWebView2& view, std::wstring const& answer);

} // namespace reeltwine::windows_shell
