#pragma once

namespace reeltwine::runtime::detail {

// Readies this process for children before the first one starts: on Linux a write to the
// pipe of a child that has exited must fail with EPIPE, not kill us with SIGPIPE.
void prepare_process_for_children();

} // namespace reeltwine::runtime::detail
