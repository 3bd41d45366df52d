#pragma once

#include "lib/answer_encoding.h"
#include "lib/argument_decoding.h"
#include "runtime/scheduler.h"

#include <functional>
#include <string_view>
#include <tuple>
#include <utility>

namespace reeltwine {

// One row of the command table: the name and what a command task runs for it.
struct CommandEntry {
    std::string_view name;
    std::function<runtime::Task<Answer>(CommandCall&)> run;
};

// Builds a table row from a body and its arguments in decoding order. The body is a
// coroutine function taking the decoded values by value and returning a Result.
template <class Body, class... Arguments>
CommandEntry command(std::string_view name, Body body, Arguments... arguments)
{
    // The table is never destroyed, so the captures outlive every coroutine that uses them.
    auto run = [body, arguments...](CommandCall& call) -> runtime::Task<Answer> {
        auto decoded = decode_arguments(call, arguments...);
        if (decoded.is_error())
            co_return Answer::failure(decoded.error().message);
        auto outcome = co_await std::apply(body, decoded.release_value());
        co_return encode_answer(outcome, call.answer_form);
    };
    return CommandEntry{name, std::move(run)};
}

} // namespace reeltwine
