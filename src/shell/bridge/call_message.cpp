#include "shell/bridge/call_message.h"

#include "common/base64.h"
#include "shell/bridge/call_body.h"

#include <span>

namespace reeltwine::bridge {

Result<CallMessage> parse_call_message(std::string_view message)
{
    auto const space = message.find(' ');
    auto const line_end = message.find('\n');
    if (space == std::string_view::npos || line_end == std::string_view::npos || line_end < space)
        return Error{"a call is a command name and its arguments as JSON text"};
    return CallMessage{.token = message.substr(0, space),
                       .encoded_command = message.substr(space + 1, line_end - space - 1),
                       .arguments = message.substr(line_end + 1)};
}

std::string encode_reply(Answer answer)
{
    if (!answer.succeeded())
        return reply_failure + std::move(answer.json);
    if (answer.byte_arrays.empty())
        return reply_success + std::move(answer.json);
    std::string const body = encode_call_body(answer.json, answer.byte_arrays);
    return reply_body +
           base64_encode(std::span(reinterpret_cast<std::uint8_t const*>(body.data()), body.size()));
}

} // namespace reeltwine::bridge
