#include "runtime/process_setup.h"

namespace reeltwine::runtime::detail {

// A write to the pipe of a child that has exited already fails with an error here.
void prepare_process_for_children() {}

} // namespace reeltwine::runtime::detail
