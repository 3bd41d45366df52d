#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reeltwine::runtime {

// Null is the null device (/dev/null, NUL).
enum class Stdio { Inherit, Piped, Null };

// ExactPath runs the program by the path given, never a namesake found on PATH.
enum class ProgramLookup { SearchPath, ExactPath };

struct ChildOptions {
    std::string program{}; // without a folder separator: looked up on PATH unless ExactPath
    std::vector<std::string> arguments{};
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    ProgramLookup lookup = ProgramLookup::SearchPath;
};

// Exactly one of the two is set for a reaped child; Windows has only the exit code.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    bool success() const { return code == 0; }
};

} // namespace reeltwine::runtime
