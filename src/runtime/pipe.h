#pragma once

#include "common/result.h"
#include "runtime/scheduler.h"
#include "runtime/unique_fd.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace reeltwine::runtime {

// Hands `descriptor` to `stream`; when Asio refuses it, throws and closes the descriptor.
void adopt(asio::posix::stream_descriptor& stream, UniqueFd descriptor);

// The parent's reading end of a child's output. Dropping it closes the descriptor.
// An abort of the reading task ends the read with operation_aborted.
class PipeReader {
public:
    // Throws boost::system::system_error (closing the descriptor) when Asio refuses it.
    explicit PipeReader(UniqueFd descriptor);

    // 0 means the writer closed its end and everything was read.
    Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer);

    // True once a read would not wait (bytes, the end of output or an error are there),
    // false when `limit` passed first. Reads nothing, so nothing is lost when the time
    // runs out: a reader that must look at something else now and then waits here
    // with a short limit and reads only after true.
    Task<bool> wait_readable(std::chrono::steady_clock::duration limit);

private:
    asio::posix::stream_descriptor m_descriptor;
};

// The parent's writing end of a child's input. Dropping it closes the descriptor,
// which is how the child sees the end of its input.
class PipeWriter {
public:
    // Throws boost::system::system_error (closing the descriptor) when Asio refuses it.
    explicit PipeWriter(UniqueFd descriptor);

    // Fails with EPIPE's text once the reader is gone.
    Task<Result<std::size_t>> write_some(std::span<std::uint8_t const> bytes);
    Task<Result<void>> write_all(std::span<std::uint8_t const> bytes);

private:
    asio::posix::stream_descriptor m_descriptor;
};

} // namespace reeltwine::runtime
