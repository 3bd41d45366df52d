/*
 * Starts child processes with posix_spawn and gives each a pidfd. spawn_process plans the three
 * standard streams (inherited, /dev/null or a new pipe), closes every other descriptor and resets
 * the signal state in the child, then opens a pidfd for the new pid; a pidfd failure kills and
 * reaps the child before returning. kill_and_reap and exit_status_from_wait serve the callers that
 * own the child afterwards.
 */
#include "platform/linux/runtime/process_spawn.h"

#include "common/os_error.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace reeltwine::runtime::detail {

// Sets code for a normal exit and signal for death by signal; for any other status word both stay
// at their ExitStatus defaults.
ExitStatus exit_status_from_wait(int status)
{
    ExitStatus result;
    if (WIFEXITED(status))
        result.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

namespace {

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(FileActions const&) = delete;
    FileActions& operator=(FileActions const&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(SpawnAttributes const&) = delete;
    SpawnAttributes& operator=(SpawnAttributes const&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

struct PipeEnds {
    UniqueFd read;
    UniqueFd write;
};

Result<PipeEnds> make_pipe()
{
    int ends[2];
    // Both ends are close-on-exec, so neither leaks into a child that another thread spawns at the
    // same moment.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Error{os_error_text(errno)};
    return PipeEnds{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Sets up `child_descriptor`; returns the parent's end when piped. `child_end` keeps the
// child's end open until the spawn is done.
Result<UniqueFd> plan_stream(Stdio mode, int child_descriptor, FileActions& actions,
                             UniqueFd& child_end)
{
    bool child_reads = child_descriptor == STDIN_FILENO;
    int failure = 0;
    UniqueFd parent_end;
    switch (mode) {
    case Stdio::Inherit:
        break;
    case Stdio::Null:
        failure = ::posix_spawn_file_actions_addopen(actions.get(), child_descriptor, "/dev/null",
                                                     child_reads ? O_RDONLY : O_WRONLY, 0);
        break;
    case Stdio::Piped: {
        auto pipe = make_pipe();
        if (pipe.is_error())
            return pipe.release_error();
        // For stdin the child gets the read end and the parent keeps the write end; for stdout and
        // stderr it is the other way round.
        child_end = std::move(child_reads ? pipe->read : pipe->write);
        parent_end = std::move(child_reads ? pipe->write : pipe->read);
        // dup2 clears close-on-exec on the copy the child keeps.
        failure = ::posix_spawn_file_actions_adddup2(actions.get(), child_end.get(),
                                                     child_descriptor);
        break;
    }
    }
    if (failure != 0)
        return Error{os_error_text(failure)};
    // Empty unless the mode is Piped.
    return parent_end;
}

std::vector<char*> make_argv(ChildOptions const& options)
{
    std::vector<char*> argv;
    // argv[0] is the program string, and every pointer borrows from options, which must outlive
    // the spawn call.
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (auto const& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

Result<SpawnedProcess> spawn_process(ChildOptions const& options)
{
    FileActions actions;
    SpawnedProcess process;
    UniqueFd child_stdin, child_stdout, child_stderr;
    // If a later stream fails, TRY returns and the UniqueFd members and locals close every pipe
    // end made so far.
    process.stdin_pipe = TRY(plan_stream(options.stdin_mode, STDIN_FILENO, actions, child_stdin));
    process.stdout_pipe =
        TRY(plan_stream(options.stdout_mode, STDOUT_FILENO, actions, child_stdout));
    process.stderr_pipe =
        TRY(plan_stream(options.stderr_mode, STDERR_FILENO, actions, child_stderr));
    // Other threads may be spawning too; nothing of ours may leak into this child.
    if (int failure = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); failure != 0)
        return Error{os_error_text(failure)};

    // Our worker threads block every signal and we ignore SIGPIPE; the child gets neither.
    SpawnAttributes attributes;
    // The mask is stored from the still-empty set before SIGPIPE is added, so the child starts
    // with nothing blocked and only SIGPIPE reset to its default action.
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(attributes.get(), &signals);
    sigaddset(&signals, SIGPIPE);
    ::posix_spawnattr_setsigdefault(attributes.get(), &signals);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto argv = make_argv(options);
    pid_t pid = -1;
    // ExactPath runs the program as given; otherwise posix_spawnp searches PATH for it.
    auto spawn = options.lookup == ProgramLookup::ExactPath ? ::posix_spawn : ::posix_spawnp;
    if (int failure = spawn(&pid, options.program.c_str(), actions.get(), attributes.get(),
                            argv.data(), environ);
        failure != 0)
        return Error{os_error_text(failure)};

    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // errno is saved first because the calls in kill_and_reap may overwrite it.
        int failure = errno;
        // With no pidfd yet the kill goes by pid, which cannot have been recycled because the
        // child has not been reaped.
        kill_and_reap(pid, -1);
        return Error{os_error_text(failure)};
    }
    process.pid = pid;
    process.pidfd = UniqueFd(pidfd);
    return process;
}

void kill_and_reap(pid_t pid, int pidfd)
{
    // Through the pidfd when there is one: it can never hit a recycled pid.
    if (pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    else
        ::kill(pid, SIGKILL);
    // Only EINTR retries the wait; any other waitpid failure ends it without a reap.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace reeltwine::runtime::detail
