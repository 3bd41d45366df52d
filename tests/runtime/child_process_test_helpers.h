#pragma once

#include "runtime/child_process.h"
#include "process_test_helpers.h"

#include <memory>
#include <string>
#include <vector>

namespace reeltwine::testing {

inline runtime::Task<Result<std::string>> read_to_end(runtime::PipeReader reader)
{
    std::string text;
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        auto read = co_await reader.read_some(buffer);
        auto size = CO_TRY(std::move(read));
        if (size == 0)
            co_return text;
        text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
    }
}

// Reads until `expected` has arrived whole (true) or the output ends first (false).
inline runtime::Task<bool> read_to_end_or(runtime::PipeReader reader, std::string expected)
{
    std::string text;
    std::vector<std::uint8_t> buffer(64);
    while (text.size() < expected.size()) {
        auto read = co_await reader.read_some(buffer);
        if (!read || *read == 0)
            co_return false;
        text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read));
    }
    co_return text.starts_with(expected);
}

inline runtime::Task<Result<void>> write_and_close(runtime::PipeWriter writer, std::string text)
{
    auto bytes = std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
    co_return co_await writer.write_all(bytes);
}

// A child that says on standard error that it runs, then sleeps 30 s. Tests end only
// children that run: under Wine a child ended while it is still starting leaves its
// console host behind, holding our own standard output open, so that CTest waits for the
// end of our output until its time limit.
inline runtime::ChildOptions running_sleeper()
{
    auto options = test_child({"err:running", "sleep:30000"});
    options.stderr_mode = runtime::Stdio::Piped;
    return options;
}

// True once a running_sleeper() said that it runs; takes its standard error.
inline runtime::Task<bool> until_running(runtime::ChildProcess& child)
{
    auto said = co_await read_to_end_or(std::move(*child.take_stderr()), "running");
    co_return said;
}

} // namespace reeltwine::testing
