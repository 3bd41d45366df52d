/*
 * Routes page calls by name. Unknown names are refused, and greet is parsed and answered
 * synchronously on the calling thread. Every other command moves the call into a detached task.
 */
#include "lib/dispatcher.h"

#include "common/output.h"
#include "lib/command_table.h"
#include "lib/command_task.h"
#include "lib/greet.h"

#include <exception>

namespace reeltwine {

namespace {

void answer_greet(PageCall& call)
{
    // Greet leaves the call's answer form unused: its answer is a single JSON string with no byte
    // arrays.
    auto command_call = make_command_call(greet_command_name, std::move(call.payload), call.app);
    if (command_call.is_error()) {
        call.answer.answer(Answer::failure(command_call.error().message));
        return;
    }
    auto name = decode_argument(command_call.value(), Arg<arguments::Text>{"name"});
    if (name.is_error()) {
        call.answer.answer(Answer::failure(name.error().message));
        return;
    }
    call.answer.answer(Answer::success(to_json_text(greeting(name.value()))));
}

} // namespace

bool dispatch_command(PageCall& call)
{
    auto const* entry = find_command(call.command);
    if (!entry)
        return false;
    if (entry->name == greet_command_name) {
        answer_greet(call);
        return true;
    }
    // The call is moved into the task, so the caller's PageCall is left moved-from;
    // handle_page_call does not touch it after a true return.
    runtime::spawn_detached(command_task(entry, std::move(call)));
    return true;
}

std::string command_not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void handle_page_call(PageCall call)
{
    if (!dispatch_command(call))
        call.answer.answer(Answer::failure(command_not_found_message(call.command)));
}

} // namespace reeltwine
