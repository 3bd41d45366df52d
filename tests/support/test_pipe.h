#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace reeltwine::test {

// The writer modes a pipe of C run-time descriptors can take here: Windows' C run time
// has no non-blocking pipes.
#ifdef _WIN32
inline constexpr std::initializer_list<bool> pipe_non_blocking_modes{false};
#else
inline constexpr std::initializer_list<bool> pipe_non_blocking_modes{false, true};
#endif

// Opens a pipe of two C run-time descriptors, ends[0] to read, ends[1] to write; true
// when it opened.
inline bool open_test_pipe(int ends[2], bool non_blocking_writer)
{
#ifdef _WIN32
    return !non_blocking_writer && ::_pipe(ends, 1 << 16, _O_BINARY) == 0;
#else
    if (::pipe(ends) != 0)
        return false;
    return !non_blocking_writer || ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK) == 0;
#endif
}

#ifndef _WIN32
// Writes all of `text` to the descriptor; false once the reader stopped reading for good.
// Linux's only: the Windows tests write to handles.
inline bool write_all_to(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        auto written = ::write(descriptor, text.data(), text.size());
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
#endif

} // namespace reeltwine::test
