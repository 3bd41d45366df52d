/*
 * Starts a child program with posix_spawnp in a process group of its own, with standard input from
 * /dev/null, standard output truncated into one file and standard error appended to another. It
 * also opens a pidfd for the child, so that waiting can be bounded with poll. wait reaps the child
 * at most once and caches its status. stop signals the whole group, going from SIGTERM to SIGKILL,
 * and the destructor calls stop before closing the pidfd. run_program chains start, wait and stop,
 * then reads the output file back.
 */
#include "programs.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <utility>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace reeltwine::testing {

Program Program::start(std::vector<std::string> const& arguments, std::filesystem::path const& output,
                       std::filesystem::path const& errors)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Errors are appended rather than truncated, so several runs that share one errors file keep
    // the text of earlier runs.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // A group id of 0 makes the child's group id equal to its pid, which is what lets stop reach
    // the whole group through -m_pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failure = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    // Both spawn objects are destroyed before the failure check, so they are released whether or
    // not the spawn worked.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        throw std::runtime_error("cannot start " + arguments.front());
    return Program(pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// The moved-from object gets pid and pidfd -1, so its destructor's stop returns at once and it
// closes no descriptor.
Program::Program(Program&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::exchange(other.m_pidfd, -1)), m_status(other.m_status)
{
}

Program::~Program()
{
    stop();
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

std::optional<int> Program::wait(std::chrono::milliseconds limit)
{
    // After a reap, or after stop has set m_pid to -1, the cached status is returned, because a
    // second waitpid on a reaped child would fail.
    if (m_status || m_pid < 0)
        return m_status;
    pollfd watched{m_pidfd, POLLIN, 0};
    // The pidfd becomes readable when the child exits. A timeout or a poll error returns nullopt
    // and leaves the child unreaped.
    if (::poll(&watched, 1, static_cast<int>(limit.count())) != 1)
        return std::nullopt;
    int status = 0;
    // Only EINTR is retried; any other waitpid failure leaves status at 0.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
}

void Program::signal(int number) const
{
    // Once the child is reaped, no signal is sent, so its pid is never signalled after it could be
    // reused.
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, number);
}

void Program::stop()
{
    if (m_pid < 0)
        return;
    // The group holds what the program started (a session bus, daemons).
    ::kill(-m_pid, SIGCONT);
    ::kill(-m_pid, SIGTERM);
    // 3 seconds of grace for SIGTERM, then SIGKILL and up to 10 more seconds to reap the leader.
    if (!wait(std::chrono::seconds(3))) {
        ::kill(-m_pid, SIGKILL);
        wait(std::chrono::seconds(10));
    }
    ::kill(-m_pid, SIGKILL);
    // With m_pid at -1, later stop calls do nothing and wait returns only the cached status.
    m_pid = -1;
}

ProgramRun run_program(std::vector<std::string> const& arguments, std::filesystem::path const& scratch,
                       std::chrono::milliseconds limit)
{
    auto const output = scratch / "program-output";
    auto program = Program::start(arguments, output, scratch / "program-errors");
    ProgramRun run;
    run.exit_code = program.wait(limit);
    program.stop();
    run.output = file_text(output);
    return run;
}

std::string file_text(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace reeltwine::testing
