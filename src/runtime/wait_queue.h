#pragma once

#include "runtime/scheduler.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

// Parking of coroutines on our own primitives (mutex, rwlock, channel).
namespace reeltwine::runtime::detail {

using WakeHandler = asio::any_completion_handler<void(boost::system::error_code)>;

// A coroutine waiting on a primitive; woken exactly once, by the primitive or by a
// cancellation. `queued` is guarded by the owner's mutex.
struct ParkedTask {
    WakeHandler handler;
    asio::any_io_executor resume_on;
    asio::cancellation_slot slot;
    int kind = 0;
    bool queued = false;
};

// Resumes on the task's own executor, never inline on the waker's thread.
inline void wake(ParkedTask& task, boost::system::error_code error = {})
{
    auto handler = std::move(task.handler);
    asio::post(task.resume_on, [handler = std::move(handler), slot = task.slot, error]() mutable {
        // Cleared on the task's executor, where cancellations are emitted: our handler
        // must not outlive the wait.
        slot.clear();
        std::move(handler)(error);
    });
}

// FIFO of parked tasks; used only under the owner's mutex.
class WaitQueue {
public:
    bool empty() const { return m_tasks.empty(); }
    std::size_t size() const { return m_tasks.size(); }
    ParkedTask const& front() const { return *m_tasks.front(); }

    void push(std::shared_ptr<ParkedTask> task)
    {
        task->queued = true;
        m_tasks.push_back(std::move(task));
    }

    void wake_front()
    {
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        task->queued = false;
        wake(*task);
    }

    // False when the task was woken already: that wake-up stands.
    bool remove(ParkedTask& task)
    {
        if (!task.queued)
            return false;
        m_tasks.erase(std::find_if(m_tasks.begin(), m_tasks.end(),
                                   [&](auto const& queued) { return queued.get() == &task; }));
        task.queued = false;
        return true;
    }

private:
    std::deque<std::shared_ptr<ParkedTask>> m_tasks;
};

// What a primitive provides to park tasks:
//   std::mutex& wait_mutex();  WaitQueue& wait_queue();
//   bool admit_locked(int kind);      true: the task need not wait (it got what it wants)
//   void on_withdrawn_locked();       a cancelled task left the queue; wake whoever it blocked
template <class Owner>
struct WithdrawOnCancel {
    Owner* owner;
    std::shared_ptr<ParkedTask> task;

    void operator()(asio::cancellation_type) const
    {
        std::lock_guard lock(owner->wait_mutex());
        if (!owner->wait_queue().remove(*task))
            return;
        owner->on_withdrawn_locked();
        wake(*task, asio::error::operation_aborted);
    }
};

// Suspends until the owner wakes the task; throws operation_aborted when the task is
// cancelled while queued. The owner must outlive the wait.
template <class Owner>
Task<void> park(Owner& owner, int kind)
{
    auto initiation = [&owner, kind](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        asio::any_io_executor resume_on = asio::get_associated_executor(handler, executor());
        // Built in place: Asio 1.81's any_completion_handler move assignment recurses forever.
        auto task = std::make_shared<ParkedTask>(
            ParkedTask{WakeHandler(std::move(handler)), std::move(resume_on), {}, kind});
        std::lock_guard lock(owner.wait_mutex());
        if (owner.admit_locked(kind)) {
            wake(*task);
            return;
        }
        if (slot.is_connected()) {
            task->slot = slot;
            slot.template emplace<WithdrawOnCancel<Owner>>(&owner, task);
        }
        owner.wait_queue().push(std::move(task));
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(boost::system::error_code)>(
        initiation, asio::use_awaitable);
}

} // namespace reeltwine::runtime::detail
