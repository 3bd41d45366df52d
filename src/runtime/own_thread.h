#pragma once

#include "runtime/blocking.h"

#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace reeltwine::runtime {

// Runs `function` on a thread of its own and resumes the caller on its own executor.
// For calls that may wait on the outside world for long (a network transfer): on the
// blocking pool they would hold up the file work every other caller queues there.
// Results and exceptions are handled as run_blocking handles them; an abort of the
// caller likewise takes effect only once the function has returned.
template <class F>
Task<detail::BlockingResultOf<F>> run_on_own_thread(F function)
{
    using Outcome = detail::BlockingResultOf<F>;
    std::optional<Outcome> outcome;
    // The frame stays suspended until the handler runs, so the references stay valid.
    auto initiation = [&outcome, &function](auto handler) {
        using Handler = decltype(handler);
        struct Resumption {
            Handler waiting;
            asio::any_io_executor resume_on;
            void post() { asio::post(resume_on, std::move(waiting)); }
        };
        asio::any_io_executor resume_on = asio::get_associated_executor(handler);
        auto resumption = std::make_shared<Resumption>(Resumption{std::move(handler), std::move(resume_on)});
        try {
            std::thread([&outcome, &function, resumption] {
                outcome.emplace(detail::invoke_catching(function));
                resumption->post();
            }).detach();
        } catch (std::system_error const& error) {
            outcome.emplace(Error{std::string("cannot start a thread: ") + error.what()});
            resumption->post();
        }
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation,
                                                                           asio::use_awaitable);
    co_return std::move(*outcome);
}

} // namespace reeltwine::runtime
