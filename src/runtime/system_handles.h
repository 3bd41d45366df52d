#pragma once

// The one place that names each system's types for child processes and their pipes: the
// run time's headers and their callers use these names and never the system's own.
#if defined(_WIN32)

#include "runtime/unique_handle.h"

#include <boost/asio/windows/object_handle.hpp>
#include <boost/asio/windows/stream_handle.hpp>

namespace reeltwine::runtime {
using PipeEnd = UniqueHandle;                   // an owned end of an overlapped named pipe
using PipeStream = boost::asio::windows::stream_handle;
using ExitWatch = boost::asio::windows::object_handle; // the process handle: signalled at its exit
} // namespace reeltwine::runtime

#else

#include "runtime/unique_fd.h"

#include <boost/asio/posix/stream_descriptor.hpp>

namespace reeltwine::runtime {
using PipeEnd = UniqueFd;
using PipeStream = boost::asio::posix::stream_descriptor;
using ExitWatch = boost::asio::posix::stream_descriptor; // the pidfd: readable once the child exits
} // namespace reeltwine::runtime

#endif
