/*
 * Receives the page's web messages from the web view's top-level document and turns each into a
 * routed call, a ticket reply or a failure answer. take_page_calls registers a handler holding the
 * route, app handle and ticket store, and each event goes to take_message, which checks the
 * sender's address, the length and the form before acting. Answers to routed calls travel through
 * window_channel: encoded, heap-allocated and posted to the window as page_answer_message. Ticket
 * replies go out directly through post_page_answer, which checks the view's address again before
 * posting.
 */
#include "shell/windows/page_calls.h"

#include "platform/windows/common/wide_text.h"
#include "platform/windows/hresult_text.h"
#include "shell/bridge/call_message.h"
#include "shell/bridge/page_scripts.h"
#include "shell/windows/web_message_relay.h"
#include "shell/windows/web_view_handler.h"
#include "shell/windows/web_view_text.h"

#include <memory>

namespace reeltwine::windows_shell {

namespace {

using MessageReceived = EventHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebMessageReceivedEventArgs*>;

// The channel owns its copy of the call id, so the reply text is built on whichever thread answers
// and only its delivery waits for the window's thread.
AnswerChannel window_channel(HWND window, std::string call_id)
{
    // Any thread may answer: the window's thread posts it.
    return AnswerChannel([window, call_id = std::move(call_id)](Answer answer) {
        auto* text = new std::wstring(wide_from_utf8(bridge::encode_reply(call_id, std::move(answer))));
        // When the post succeeds, ownership of text passes to the window's handler of
        // page_answer_message.
        if (!::PostMessageW(window, page_answer_message, 0, reinterpret_cast<LPARAM>(text)))
            delete text; // the window is gone
    });
}

void take_message(ICoreWebView2& view, ICoreWebView2WebMessageReceivedEventArgs& message, HWND window,
                  PageCallRoute const& route, AppHandle const& app, bridge::BodyTickets& tickets)
{
    // The top-level document's own event: frames have theirs, which nothing here listens to.
    // Its address is the sender's, read by the web view, not anything the page says.
    WebViewText source;
    // A message from any other address is dropped without any answer.
    if (FAILED(message.get_Source(source.out())) || !bridge::is_app_address(source.utf8()))
        return;
    WebViewText text;
    // A non-string or empty message has no readable id, so it is answered under "0".
    if (FAILED(message.TryGetWebMessageAsString(text.out())) || text.empty()) {
        window_channel(window, "0").answer(Answer::failure("a call is a command name and its arguments as JSON text"));
        return;
    }
    // Checked before parse_web_message so an oversized text is never converted to UTF-8; the id is
    // recovered from the wide text so the call still settles. The shift gives the limit in Mi: 32
    // << 20 becomes 32.
    if (text.length() > max_web_message_length) {
        window_channel(window, leading_call_id(text.view()))
            .answer(Answer::failure("a call's text is longer than the bridge takes (" +
                                    std::to_string(max_web_message_length >> 20) + " Mi characters)"));
        return;
    }
    auto call = parse_web_message(text.utf8());
    if (call.is_error()) {
        // A malformed message yields no id to trust, so it too is answered under "0".
        window_channel(window, "0").answer(Answer::failure(call.error().message));
        return;
    }
    if (!call->arguments) {
        // The relay asks for the ticket its page's world posts the call's body with.
        std::string const ticket = tickets.issue(call->call_id, call->command);
        // The ticket reply is posted straight to the view from this event rather than through
        // page_answer_message.
        post_page_answer(view, wide_from_utf8(bridge::encode_ticket_reply(call->call_id, ticket)));
        return;
    }
    // Each routed call gets its own channel keyed by its call id, so answers may arrive in any
    // order.
    route(PageCall{.command = std::move(call->command),
                   .payload = JsonArguments{std::move(*call->arguments)},
                   .answer = window_channel(window, std::move(call->call_id)),
                   .app = app,
                   .answer_form = json::Writer::ByteArrayForm::Attached});
}

} // namespace

Result<void> take_page_calls(ICoreWebView2& view, HWND window, PageCallRoute route, AppHandle app,
                             std::shared_ptr<bridge::BodyTickets> tickets)
{
    auto* handler = MessageReceived::create(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [window, route = std::move(route), app = std::move(app),
         tickets = std::move(tickets)](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* message) {
            // Null sender or arguments are ignored while the event still reports success.
            if (message && sender)
                take_message(*sender, *message, window, route, app, *tickets);
            return S_OK;
        });
    EventRegistrationToken token{};
    HRESULT const result = view.add_WebMessageReceived(handler, &token);
    // The local reference is dropped whether or not registration succeeded; the token is not kept,
    // so nothing here removes the handler.
    handler->Release();
    if (FAILED(result))
        return Error{"cannot take the page's calls: " + platform::hresult_text(result)};
    return {};
}

void post_page_answer(ICoreWebView2& view, std::wstring const& answer)
{
    WebViewText source;
    // Checked again because the view may have navigated between the call and its answer.
    if (FAILED(view.get_Source(source.out())) || !bridge::is_app_address(source.utf8()))
        return;
    view.PostWebMessageAsString(answer.c_str());
}

} // namespace reeltwine::windows_shell
