#pragma once

#include "lib/command.h"
#include "lib/page_call.h"
#include "runtime/scheduler.h"

namespace reeltwine {

// Runs one taken call from decoding to answer on the async run time. A body that ends
// abnormally does not take the process down: its call is answered with a failure text
// and a report goes to standard error.
runtime::Task<void> command_task(CommandEntry const* entry, PageCall call);

} // namespace reeltwine
