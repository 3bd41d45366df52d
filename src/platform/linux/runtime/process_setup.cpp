/*
 * Ignores SIGPIPE process-wide, so writing to a pipe whose reader has gone returns EPIPE instead
 * of ending the process.
 */
#include "runtime/process_setup.h"

#include <csignal>

namespace reeltwine::runtime::detail {

void prepare_process_for_children()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace reeltwine::runtime::detail
