/*
 * Parses the relay's one-string call messages into views of their parts and builds the one-string
 * replies. parse_call_message splits the first line at its two spaces and keeps the rest as
 * arguments; encode_reply sends JSON text or a Base64 call body depending on the answer.
 */
#include "shell/bridge/call_message.h"

#include "common/base64.h"
#include "shell/bridge/call_body.h"

#include <span>

namespace reeltwine::bridge {

Result<CallMessage> parse_call_message(std::string_view message)
{
    auto const first_space = message.find(' ');
    auto const second_space = message.find(' ', first_space == std::string_view::npos ? 0 : first_space + 1);
    auto const line_end = message.find('\n');
    // A line feed before the second space means the first line lacks a field. "tok id cmd\n{}"
    // gives token "tok", id "id", command "cmd" and arguments "{}".
    if (first_space == std::string_view::npos || second_space == std::string_view::npos || line_end < second_space)
        return Error{"a call is a command name and its arguments as JSON text"};
    auto const command_end = line_end == std::string_view::npos ? message.size() : line_end;
    // Every part is a view into `message`, which must outlive the returned call.
    CallMessage call{.token = message.substr(0, first_space),
                     .call_id = message.substr(first_space + 1, second_space - first_space - 1),
                     .encoded_command = message.substr(second_space + 1, command_end - second_space - 1)};
    // A third space on the first line is refused, so the command field never holds a space.
    if (call.encoded_command.find(' ') != std::string_view::npos)
        return Error{"a call is a command name and its arguments as JSON text"};
    if (line_end != std::string_view::npos)
        call.arguments = message.substr(line_end + 1);
    return call;
}

std::string encode_ticket_reply(std::string_view call_id, std::string_view ticket)
{
    std::string reply(call_id);
    reply += ' ';
    reply += reply_ticket;
    reply += ticket;
    return reply;
}

std::string encode_reply(std::string_view call_id, Answer answer)
{
    std::string reply(call_id);
    reply += ' ';
    // A failure always goes as JSON text, even with byte arrays; only a success that holds arrays
    // is sent as a Base64 body.
    if (!answer.succeeded() || answer.byte_arrays.empty()) {
        reply += answer.succeeded() ? reply_success : reply_failure;
        reply += answer.json;
        return reply;
    }
    std::string const body = encode_call_body(answer.json, answer.byte_arrays);
    reply += reply_body;
    reply += base64_encode(std::span(reinterpret_cast<std::uint8_t const*>(body.data()), body.size()));
    return reply;
}

} // namespace reeltwine::bridge
