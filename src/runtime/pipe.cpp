#include "runtime/pipe.h"

#include "runtime/pipe_errors.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace reeltwine::runtime {

namespace {

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// A Windows pipe whose writer is gone reports a broken pipe to the reader, where a POSIX
// pipe reports the end of the file; a POSIX read never reports a broken pipe.
bool is_end_of_output(boost::system::error_code const& error)
{
    return error == asio::error::eof || error == asio::error::broken_pipe;
}

} // namespace

void adopt(PipeStream& stream, PipeEnd end)
{
    boost::system::error_code error;
    stream.assign(end.get(), error);
    if (error)
        throw boost::system::system_error(error); // `end` still owns, and closes, it
    end.release();
}

PipeReader::PipeReader(PipeEnd end) : m_stream(executor()) { adopt(m_stream, std::move(end)); }

Task<Result<std::size_t>> PipeReader::read_some(std::span<std::uint8_t> buffer)
{
    auto [error, size] =
        co_await m_stream.async_read_some(asio::buffer(buffer.data(), buffer.size()), as_result);
    if (is_end_of_output(error))
        co_return std::size_t{0};
    detail::throw_if_aborted(error);
    if (error)
        co_return detail::to_error(error);
    co_return size;
}

PipeWriter::PipeWriter(PipeEnd end) : m_stream(executor()) { adopt(m_stream, std::move(end)); }

Task<Result<std::size_t>> PipeWriter::write_some(std::span<std::uint8_t const> bytes)
{
    auto [error, size] =
        co_await m_stream.async_write_some(asio::buffer(bytes.data(), bytes.size()), as_result);
    detail::throw_if_aborted(error);
    if (error)
        co_return detail::to_error(error);
    co_return size;
}

Task<Result<void>> PipeWriter::write_all(std::span<std::uint8_t const> bytes)
{
    while (!bytes.empty()) {
        auto written = co_await write_some(bytes);
        auto size = CO_TRY(std::move(written));
        bytes = bytes.subspan(size);
    }
    co_return Result<void>{};
}

} // namespace reeltwine::runtime
