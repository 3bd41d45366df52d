#pragma once

#include "common/result.h"
#include "runtime/process_types.h"
#include "runtime/unique_handle.h"

namespace reeltwine::runtime::detail {

// Overlapped ends are driven by Asio; blocking ends are read with plain ReadFile calls.
enum class PipeMode { Overlapped, Blocking };

// A started child and the parent's ends of its piped streams. Not yet owned by anything
// that ends it: wrap it at once.
struct SpawnedProcess {
    unsigned long id = 0;
    UniqueHandle process;
    UniqueHandle stdin_pipe;
    UniqueHandle stdout_pipe;
    UniqueHandle stderr_pipe;
};

// CreateProcessW with no window, inheriting only its three standard handles. The program
// is looked up on PATH (".exe" added when it has no extension) unless the lookup is
// ExactPath or it names a folder.
Result<SpawnedProcess> spawn_process(ChildOptions const& options, PipeMode pipe_mode);

// TerminateProcess with exit code 1; a child that has already ended is left alone.
Result<void> terminate(void* process);

// Terminates, then waits for the end: the child dies at once, so the wait is short.
void terminate_and_wait(void* process);

// The exit code of an ended child.
Result<ExitStatus> exit_status(void* process);

} // namespace reeltwine::runtime::detail
