#pragma once

#include "common/result.h"
#include "runtime/pipe.h"
#include "runtime/process_types.h"
#include "runtime/scheduler.h"
#include "runtime/system_handles.h"

#include <optional>
#include <string>

namespace reeltwine::runtime {

// A child process that dies with its owner: dropping an unreaped child kills and
// reaps it, so an aborted task never leaves a process (or a zombie) behind. Only the
// three standard streams reach the child. One form per system, beside the platform's
// other services; the moves, the drop and taking over a started child are shared.
class ChildProcess {
public:
    // Errors read "{system message} (os error {code})", e.g. for a program not found.
    static Result<ChildProcess> spawn(ChildOptions const& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;
    ~ChildProcess();

    int pid() const { return m_pid; }

    // Each is there once, for a stream spawned as Stdio::Piped.
    std::optional<PipeWriter> take_stdin() { return std::exchange(m_stdin, std::nullopt); }
    std::optional<PipeReader> take_stdout() { return std::exchange(m_stdout, std::nullopt); }
    std::optional<PipeReader> take_stderr() { return std::exchange(m_stderr, std::nullopt); }

    // Waits for the exit and reaps the child; later calls give the same status.
    // The ChildProcess must stay in place while this waits. A moved-from one refuses.
    Task<Result<ExitStatus>> wait();

    // SIGKILL on Linux, TerminateProcess (exit code 1) on Windows; does nothing once the
    // child is reaped.
    Result<void> kill();

private:
    ChildProcess(int pid, ExitWatch exit_watch);
    // Owns a started child whose exit the watch already reports, and the parent's ends of
    // its piped streams (an end that is not open stays none); a refused end kills it.
    static Result<ChildProcess> take_ownership(int pid, ExitWatch exit_watch, PipeEnd stdin_pipe, PipeEnd stdout_pipe,
                                               PipeEnd stderr_pipe);
    void kill_unreaped();

    int m_pid = -1;
    ExitWatch m_exit_watch;
    std::optional<ExitStatus> m_status;
    std::optional<PipeWriter> m_stdin;
    std::optional<PipeReader> m_stdout;
    std::optional<PipeReader> m_stderr;
};

struct CapturedOutput {
    ExitStatus status;
    std::string standard_output;
    std::string standard_error;
};

// Blocks the calling thread: runs the program with an empty standard input (the null
// device), reads its stdout and stderr to the end and waits for its exit.
Result<CapturedOutput> run_and_capture(ChildOptions options);

} // namespace reeltwine::runtime
