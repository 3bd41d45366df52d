#pragma once

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace reeltwine::windows_shell {

// The page's calls on Windows. The web view has one script world per document, so no secret
// can be kept from the page's scripts: instead the window takes web messages only from the
// top-level document (frames raise their own events, which the window never listens to) and
// only while that document is one of the app's own, both read from the event natively.
// The relay script hands each call that the page's `invoke` dispatches on its document to
// the web view as one string message:
//   the call's id, a space, the command name percent-encoded, a line feed, the JSON text.
// Without the line feed and the text, the message asks for a ticket to post the call's body
// on the app's scheme (page_call_bodies.h); the answer is the bridge's ticket reply.
// The answer comes back as one string message in the bridge's reply form (call_message.h),
// which the relay hands to the page's world as it is.

// The script every document gets after the page world's: relays calls to the window and
// answers back, in the app's own top-level documents only.
std::string web_message_relay_script();

// Wraps a script so that it runs only in the app's own top-level documents: the web view
// runs document scripts in every frame.
std::string for_app_top_level_only(std::string_view script);

struct WebMessageCall {
    std::string call_id;
    std::string command;
    // Absent when the message asks for a ticket.
    std::optional<std::string> arguments;
};

// The longest message taken, in UTF-16 code units: a call's text beyond it is refused
// before it is copied again.
inline constexpr std::size_t max_web_message_length = std::size_t{32} << 20;

Result<WebMessageCall> parse_web_message(std::string_view message);

// The id a message starts with, when it starts with one; "0" (no call) otherwise. A refused
// message is answered under it, so that the page's call settles.
std::string leading_call_id(std::wstring_view message);

} // namespace reeltwine::windows_shell
