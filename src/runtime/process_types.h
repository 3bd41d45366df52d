#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reeltwine::runtime {

enum class Stdio { Inherit, Piped, Null };

// ExactPath runs the program by the path given, never a namesake found on PATH.
enum class ProgramLookup { SearchPath, ExactPath };

struct ChildOptions {
    std::string program{}; // without a slash: looked up on PATH unless ExactPath
    std::vector<std::string> arguments{};
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    ProgramLookup lookup = ProgramLookup::SearchPath;
};

// Exactly one of the two is set for a reaped child.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    bool success() const { return code == 0; }

    // From a waitpid() status word.
    static ExitStatus from_wait_status(int status);
};

} // namespace reeltwine::runtime
