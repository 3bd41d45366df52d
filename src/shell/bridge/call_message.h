#pragma once

#include "common/result.h"
#include "lib/page_call.h"

#include <optional>
#include <string>
#include <string_view>

namespace reeltwine::bridge {

// A call whose arguments are JSON text goes to the relay's message handler as one string:
//   the token, a space, the call's id, a space, the command name percent-encoded, a line
//   feed, the JSON text.
// A string crosses between the processes and the script worlds in one piece, where a
// request on the app's scheme costs a load and its answer arrives in small pieces.
// Without the line feed and the text, the message asks for a ticket (body_tickets.h) to
// post the call's body on the app's scheme.
struct CallMessage {
    std::string_view token;
    std::string_view call_id;
    std::string_view encoded_command;
    // Absent when the message asks for a ticket.
    std::optional<std::string_view> arguments = std::nullopt;
};

Result<CallMessage> parse_call_message(std::string_view message);

// The reply to such a call is one string: the call's id and a space, then a character
// telling what follows:
//   's' the result's JSON text, 'f' the failure's JSON text,
//   'b' the result's call body (call_body.h) in Base64, when it holds byte arrays.
// The relay hands it to the page's world as it is: a large text is never copied to add
// the id there.
inline constexpr char reply_success = 's';
inline constexpr char reply_failure = 'f';
inline constexpr char reply_body = 'b';
// The answer to a ticket's request: 't' and the ticket.
inline constexpr char reply_ticket = 't';

std::string encode_reply(std::string_view call_id, Answer answer);
std::string encode_ticket_reply(std::string_view call_id, std::string_view ticket);

} // namespace reeltwine::bridge
