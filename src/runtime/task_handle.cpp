/*
 * Implements aborting a task started by spawn_with_abort. abort marks the shared state and posts
 * the cancellation emit onto the task's strand. AbortableCompletion runs when the task ends, hides
 * the operation_aborted that a requested abort causes and sets finished.
 */
#include "runtime/task_handle.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

namespace reeltwine::runtime {

namespace detail {

namespace {

// Rethrows to inspect the type; only a system_error carrying operation_aborted counts, and any
// other exception gives false.
bool is_abort(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (boost::system::system_error const& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

} // namespace

std::shared_ptr<AbortableState> make_abortable_state()
{
    return std::make_shared<AbortableState>(asio::make_strand(executor()));
}

void AbortableCompletion::operator()(std::exception_ptr failure) const
{
    // An operation_aborted with no abort requested is still reported, as is any failure after an
    // abort that is not operation_aborted.
    if (failure && !(state->abort_requested && is_abort(failure)))
        report_task_failure(failure);
    state->finished = true;
}

} // namespace detail

void TaskHandle::abort()
{
    if (!m_state || m_state->finished)
        return;
    // Set before the post, so the completion already sees it if the emit makes the task unwind.
    m_state->abort_requested = true;
    // The signal belongs to the strand; after the task finished nobody listens any more.
    asio::post(m_state->strand, [state = m_state] {
        // Checked again on the strand: the task may have finished between the post and this job.
        if (!state->finished)
            state->signal.emit(asio::cancellation_type::terminal);
    });
}

bool TaskHandle::is_finished() const { return !m_state || m_state->finished; }

} // namespace reeltwine::runtime
