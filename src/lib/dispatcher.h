#pragma once

#include "lib/page_call.h"

#include <string>
#include <string_view>

namespace reeltwine {

// Takes a page call whose name is a known command and returns true: greet is answered
// at once on the calling thread, every other command runs as its own detached task.
// Returns false and leaves `call` untouched when the name matches no command.
// Never waits and never looks at the arguments of a command other than greet.
bool dispatch_command(PageCall& call);

// The framework's refusal of a name that no command takes.
std::string command_not_found_message(std::string_view name);

// The framework's side of one page call: offers it to dispatch_command and refuses
// names that nobody takes.
void handle_page_call(PageCall call);

} // namespace reeltwine
