/*
 * Carries one page call through argument parsing, the command's runner and the answer. Any
 * exception is caught and turned into a logged failure answer instead of escaping the task.
 */
#include "lib/command_task.h"

#include "common/output.h"
#include "common/text_format.h"

#include <exception>

namespace reeltwine {

runtime::Task<void> command_task(CommandEntry const* entry, PageCall call)
{
    std::string failure;
    try {
        auto command_call = make_command_call(entry->name, std::move(call.payload), call.app, call.answer_form);
        if (command_call.is_error()) {
            call.answer.answer(Answer::failure(command_call.error().message));
            co_return;
        }
        auto answer = co_await entry->run(command_call.value());
        call.answer.answer(std::move(answer));
        co_return;
    } catch (std::exception const& exception) {
        failure = exception.what();
    } catch (...) {
        failure = "unknown exception";
    }
    // Example: a load_video_file runner throwing "bad path" logs, and answers with, "command
    // load_video_file failed: bad path".
    auto message = "command " + std::string(entry->name) + " failed: " + failure;
    print_err(log_text(message));
    call.answer.answer(Answer::failure(message));
}

} // namespace reeltwine
