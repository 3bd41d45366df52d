#include "common/os_error.h"
#include "platform/windows/runtime/process_spawn.h"
#include "runtime/child_process.h"

#include <windows.h>

#include <thread>

namespace reeltwine::runtime {

namespace {

// Ends the child unless it was waited for, so an error return leaves nothing behind.
class EndOnExit {
public:
    explicit EndOnExit(void* process) : m_process(process) {}
    ~EndOnExit()
    {
        if (!m_waited)
            detail::terminate_and_wait(m_process);
    }
    EndOnExit(EndOnExit const&) = delete;
    EndOnExit& operator=(EndOnExit const&) = delete;

    void end_now()
    {
        detail::terminate_and_wait(m_process);
        m_waited = true;
    }

    Result<ExitStatus> wait()
    {
        ::WaitForSingleObject(m_process, INFINITE);
        m_waited = true;
        return detail::exit_status(m_process);
    }

private:
    void* m_process;
    bool m_waited = false;
};

// Reads a blocking pipe end until its writer is gone.
Result<void> read_to_end(void* pipe, std::string& text)
{
    char buffer[65536];
    for (;;) {
        DWORD size = 0;
        if (!::ReadFile(pipe, buffer, sizeof buffer, &size, nullptr)) {
            DWORD failure = ::GetLastError();
            if (failure == ERROR_BROKEN_PIPE)
                return {};
            return Error{os_error_text(static_cast<int>(failure))};
        }
        text.append(buffer, size);
    }
}

} // namespace

Result<CapturedOutput> run_and_capture(ChildOptions options)
{
    options.stdin_mode = Stdio::Null;
    options.stdout_mode = Stdio::Piped;
    options.stderr_mode = Stdio::Piped;
    auto process = TRY(detail::spawn_process(options, detail::PipeMode::Blocking));
    EndOnExit child(process.process.get());
    CapturedOutput captured;
    // Both streams are read as data comes, so a child filling one of them never stalls.
    Result<void> error_read;
    std::thread error_reader([&] { error_read = read_to_end(process.stderr_pipe.get(), captured.standard_error); });
    auto output_read = read_to_end(process.stdout_pipe.get(), captured.standard_output);
    if (output_read.is_error())
        child.end_now(); // ends the other read too
    error_reader.join();
    TRY(std::move(output_read));
    TRY(std::move(error_read));
    captured.status = TRY(child.wait());
    return captured;
}

} // namespace reeltwine::runtime
