#include "common/os_error.h"
#include "platform/windows/runtime/process_spawn.h"
#include "runtime/child_process.h"

#include <windows.h>

#include <algorithm>

namespace reeltwine::runtime {

namespace {

// Ends the child unless it was seen to end, so an error return leaves nothing behind.
class EndOnExit {
public:
    explicit EndOnExit(void* process) : m_process(process) {}
    ~EndOnExit()
    {
        if (!m_ended)
            detail::terminate_and_wait(m_process);
    }
    EndOnExit(EndOnExit const&) = delete;
    EndOnExit& operator=(EndOnExit const&) = delete;

    // True once the child has ended; waits at most `limit_ms` for it.
    bool wait_for_end(DWORD limit_ms)
    {
        m_ended = m_ended || ::WaitForSingleObject(m_process, limit_ms) == WAIT_OBJECT_0;
        return m_ended;
    }

private:
    void* m_process;
    bool m_ended = false;
};

// Takes what the pipe holds now without waiting for more. False once the writer is gone.
Result<bool> take_available(void* pipe, std::string& text)
{
    for (;;) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            DWORD failure = ::GetLastError();
            if (failure == ERROR_BROKEN_PIPE)
                return false;
            return Error{os_error_text(static_cast<int>(failure))};
        }
        if (available == 0)
            return true;
        auto const at = text.size();
        text.resize(at + available);
        DWORD size = 0;
        if (!::ReadFile(pipe, text.data() + at, available, &size, nullptr)) {
            text.resize(at);
            return Error{os_error_text(static_cast<int>(::GetLastError()))};
        }
        text.resize(at + size);
    }
}

} // namespace

// The capture ends with the child, not with the last writer of its pipes: a process the
// child started (under Wine, its console host or a system service) may hold them open
// long after. Once the child has ended, everything it wrote is in the pipes. Both are
// read as data comes, so a child filling one of them never stalls.
Result<CapturedOutput> run_and_capture(ChildOptions options)
{
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Piped;
    options.stderr_mode = Stdio::Piped;
    auto process = TRY(detail::spawn_process(options, detail::PipeMode::Blocking));
    EndOnExit child(process.process.get());
    CapturedOutput captured;
    DWORD pause_ms = 1;
    for (;;) {
        auto const taken = captured.standard_output.size() + captured.standard_error.size();
        bool const ended = child.wait_for_end(0);
        bool const output_open = TRY(take_available(process.stdout_pipe.get(), captured.standard_output));
        bool const error_open = TRY(take_available(process.stderr_pipe.get(), captured.standard_error));
        if (ended || (!output_open && !error_open && child.wait_for_end(INFINITE)))
            break;
        // Output wakes no one here: a short pause that grows while the child is quiet.
        bool const quiet = captured.standard_output.size() + captured.standard_error.size() == taken;
        pause_ms = quiet ? std::min<DWORD>(pause_ms * 2, 8) : 1;
        child.wait_for_end(pause_ms);
    }
    captured.status = TRY(detail::exit_status(process.process.get()));
    return captured;
}

} // namespace reeltwine::runtime
