#include "runtime/pipe.h"

#include "common/os_error.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace reeltwine::runtime {

namespace {

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// An abort must unwind the task, not surface as an error value it might retry on.
void throw_if_aborted(boost::system::error_code const& error)
{
    if (error == asio::error::operation_aborted)
        throw boost::system::system_error(error);
}

Error to_error(boost::system::error_code const& error)
{
    if (error.category() == boost::system::system_category())
        return Error{os_error_text(error.value())};
    return Error{error.message()};
}

} // namespace

void adopt(asio::posix::stream_descriptor& stream, UniqueFd descriptor)
{
    boost::system::error_code error;
    stream.assign(descriptor.get(), error);
    if (error)
        throw boost::system::system_error(error); // `descriptor` still owns, and closes, it
    descriptor.release();
}

PipeReader::PipeReader(UniqueFd descriptor) : m_descriptor(executor()) { adopt(m_descriptor, std::move(descriptor)); }

Task<Result<std::size_t>> PipeReader::read_some(std::span<std::uint8_t> buffer)
{
    auto [error, size] =
        co_await m_descriptor.async_read_some(asio::buffer(buffer.data(), buffer.size()), as_result);
    if (error == asio::error::eof)
        co_return std::size_t{0};
    throw_if_aborted(error);
    if (error)
        co_return to_error(error);
    co_return size;
}

Task<bool> PipeReader::wait_readable(std::chrono::steady_clock::duration limit)
{
    using namespace asio::experimental::awaitable_operators;
    // The two waits race on a strand of their own: whichever ends first cancels the other
    // from that strand, never from a thread where the other is still being set up.
    auto race = [this, limit]() -> Task<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        // A failed wait counts as readable: the read that follows reports the error.
        auto readable = m_descriptor.async_wait(asio::posix::descriptor_base::wait_read, as_result);
        auto timed_out = timer.async_wait(asio::use_awaitable);
        auto first = co_await (std::move(readable) || std::move(timed_out));
        if (first.index() == 0)
            throw_if_aborted(std::get<0>(std::get<0>(first)));
        co_return first.index() == 0;
    };
    auto strand = asio::make_strand(m_descriptor.get_executor());
    co_return co_await asio::co_spawn(strand, std::move(race), asio::use_awaitable);
}

PipeWriter::PipeWriter(UniqueFd descriptor) : m_descriptor(executor()) { adopt(m_descriptor, std::move(descriptor)); }

Task<Result<std::size_t>> PipeWriter::write_some(std::span<std::uint8_t const> bytes)
{
    auto [error, size] =
        co_await m_descriptor.async_write_some(asio::buffer(bytes.data(), bytes.size()), as_result);
    throw_if_aborted(error);
    if (error)
        co_return to_error(error);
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
