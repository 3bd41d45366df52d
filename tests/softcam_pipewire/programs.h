#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace reeltwine::testing {

// A program the test starts, in a process group of its own, with standard output and
// error going to files. Dropping it ends the whole group.
class Program {
public:
    static Program start(std::vector<std::string> const& arguments, std::filesystem::path const& output,
                         std::filesystem::path const& errors);
    Program(Program&& other) noexcept;
    Program& operator=(Program&&) = delete;
    ~Program();

    pid_t pid() const { return m_pid; }
    // The exit status when the program ended within the limit (-1 when a signal ended it).
    std::optional<int> wait(std::chrono::milliseconds limit);
    void signal(int number) const;
    // SIGTERM to the group, SIGKILL after a grace period, then reaped.
    void stop();

private:
    explicit Program(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    pid_t m_pid = -1;
    int m_pidfd = -1;
    std::optional<int> m_status;
};

struct ProgramRun {
    std::optional<int> exit_code; // none: still running at the limit, then killed
    std::string output;
};

// Runs a program to its end (killed at the limit) and gives its standard output.
ProgramRun run_program(std::vector<std::string> const& arguments, std::filesystem::path const& scratch,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

std::string file_text(std::filesystem::path const& path);

} // namespace reeltwine::testing
