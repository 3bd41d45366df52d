#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"
#include "runtime/system_handles.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace reeltwine::runtime {

// Hands `end` to `stream`; when Asio refuses it, throws and closes the end.
void adopt(PipeStream& stream, PipeEnd end);

// The parent's reading end of a child's output. Dropping it closes the end.
// An abort of the reading task ends the read with operation_aborted.
class PipeReader {
public:
    // Throws boost::system::system_error (closing the end) when Asio refuses it.
    explicit PipeReader(PipeEnd end);

    // 0 means the writer closed its end and everything was read.
    Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer);

    // True once a read would not wait (bytes, the end of output or an error are there),
    // false when `limit` passed first. Reads nothing, so nothing is lost when the time
    // runs out: a reader that must look at something else now and then waits here
    // with a short limit and reads only after true. One form per system.
    Task<bool> wait_readable(std::chrono::steady_clock::duration limit);

private:
    PipeStream m_stream;
};

// The parent's writing end of a child's input. Dropping it closes the end,
// which is how the child sees the end of its input.
class PipeWriter {
public:
    // Throws boost::system::system_error (closing the end) when Asio refuses it.
    explicit PipeWriter(PipeEnd end);

    // Fails with the system's text for a broken pipe once the reader is gone.
    Task<Result<std::size_t>> write_some(std::span<std::uint8_t const> bytes);
    Task<Result<void>> write_all(std::span<std::uint8_t const> bytes);

private:
    PipeStream m_stream;
};

} // namespace reeltwine::runtime
