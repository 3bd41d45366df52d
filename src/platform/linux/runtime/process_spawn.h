#pragma once

#include "common/result.h"
#include "runtime/process_types.h"
#include "runtime/unique_fd.h"

#include <sys/types.h>

namespace reeltwine::runtime::detail {

// A started child and the parent's ends of its piped streams. Not yet owned by
// anything that kills it: wrap it at once.
struct SpawnedProcess {
    pid_t pid = -1;
    UniqueFd pidfd;
    UniqueFd stdin_pipe;
    UniqueFd stdout_pipe;
    UniqueFd stderr_pipe;
};

// posix_spawnp with no descriptor above 2 inherited, default SIGPIPE and an empty
// signal mask in the child.
Result<SpawnedProcess> spawn_process(ChildOptions const& options);

// From a waitpid() status word.
ExitStatus exit_status_from_wait(int status);

// SIGKILL, then a blocking reap: the child dies at once, so the wait is short.
void kill_and_reap(pid_t pid, int pidfd);

} // namespace reeltwine::runtime::detail
