/*
 * Lazily creates the single thread pool that all tasks run on and starts tasks nobody waits for.
 * spawn_detached hands the task straight to co_spawn, while post_detached first posts a job that
 * does the co_spawn. Both pass ReportFailure as the completion, which routes any escaped exception
 * to report_task_failure for one printed line.
 */
#include "runtime/scheduler.h"

#include "common/output.h"
#include "common/text_format.h"
#include "runtime/process_setup.h"

#include <algorithm>
#include <string>
#include <thread>

namespace reeltwine::runtime {

asio::thread_pool& scheduler()
{
    // Leaked on purpose: joining worker threads during static destruction would hang or
    // touch destroyed objects.
    static asio::thread_pool* pool = [] {
        detail::prepare_process_for_children();
        // hardware_concurrency may return 0 when unknown, so the floor of 2 gives at least two
        // threads: 0 gives 2, 8 gives 8.
        auto threads = std::max(2u, std::thread::hardware_concurrency());
        return new asio::thread_pool(threads);
    }();
    return *pool;
}

asio::any_io_executor executor() { return scheduler().get_executor(); }

void spawn_detached(Task<void> task)
{
    asio::co_spawn(executor(), std::move(task), detail::ReportFailure{});
}

void post_detached(Task<void> task)
{
    asio::post(executor(), [task = std::move(task)]() mutable {
        // The co_spawn happens inside the posted job, so none of the task runs until a pool thread
        // picks that job up.
        asio::co_spawn(executor(), std::move(task), detail::ReportFailure{});
    });
}

namespace detail {

void report_task_failure(std::exception_ptr failure)
{
    try {
        // Rethrowing is the only way to reach the exception's type, so its what() text can be
        // printed.
        std::rethrow_exception(failure);
    } catch (std::exception const& exception) {
        print_err("task failed: " + log_text(exception.what()));
    } catch (...) {
        print_err("task failed: unknown exception");
    }
}

} // namespace detail

} // namespace reeltwine::runtime
