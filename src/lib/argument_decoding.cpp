/*
 * Turns a taken call into a CommandCall by parsing its payload, with any parse failure prefixed by
 * the command name. Also formats the refusal text that per-argument decoding reuses.
 */
#include "lib/argument_decoding.h"

namespace reeltwine {

Result<CommandCall> make_command_call(std::string_view command, CallPayload payload, AppHandle app,
                                      json::Writer::ByteArrayForm answer_form)
{
    auto arguments = arguments::CallArguments::from_payload(std::move(payload));
    if (arguments.is_error())
        return Error{"invalid args for command `" + std::string(command) + "`: " + arguments.error().message};
    return CommandCall{command, arguments.release_value(), std::move(app), answer_form};
}

// Example: key "path" and command "load" give "invalid args `path` for command `load`: " followed
// by the reason.
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

} // namespace reeltwine
