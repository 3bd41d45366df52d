#include "runtime/pipe.h"

#include "runtime/pipe_errors.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace reeltwine::runtime {

Task<bool> PipeReader::wait_readable(std::chrono::steady_clock::duration limit)
{
    using namespace asio::experimental::awaitable_operators;
    // The two waits race on a strand of their own: whichever ends first cancels the other
    // from that strand, never from a thread where the other is still being set up.
    auto race = [this, limit]() -> Task<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        // A failed wait counts as readable: the read that follows reports the error.
        auto readable = m_stream.async_wait(asio::posix::descriptor_base::wait_read,
                                            asio::as_tuple(asio::use_awaitable));
        auto timed_out = timer.async_wait(asio::use_awaitable);
        auto first = co_await (std::move(readable) || std::move(timed_out));
        if (first.index() == 0)
            detail::throw_if_aborted(std::get<0>(std::get<0>(first)));
        co_return first.index() == 0;
    };
    auto strand = asio::make_strand(m_stream.get_executor());
    co_return co_await asio::co_spawn(strand, std::move(race), asio::use_awaitable);
}

} // namespace reeltwine::runtime
