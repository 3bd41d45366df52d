#pragma once

#include "runtime/wait_queue.h"

#include <mutex>
#include <optional>
#include <utility>

namespace reeltwine::runtime {

// A value set once and awaited by any number of tasks, each of which gets a copy: one
// running operation whose callers all wait for the same outcome. Share it through a
// shared_ptr: it must outlive every wait.
template <class T>
class OnceValue {
public:
    OnceValue() = default;
    OnceValue(OnceValue const&) = delete;
    OnceValue& operator=(OnceValue const&) = delete;

    // Only the first value counts; later ones are dropped.
    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        if (m_value)
            return;
        m_value.emplace(std::move(value));
        while (!m_waiters.empty())
            m_waiters.wake_front();
    }

    // Suspends until the value is set. A cancelled wait ends with operation_aborted
    // and leaves the value to the others.
    Task<T> wait()
    {
        co_await detail::park(*this, 0);
        std::lock_guard lock(m_mutex);
        co_return *m_value;
    }

    // Tasks waiting right now; for diagnostics and tests.
    std::size_t waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiters.size();
    }

    // For detail::park.
    std::mutex& wait_mutex() { return m_mutex; }
    detail::WaitQueue& wait_queue() { return m_waiters; }
    bool admit_locked(int) const { return m_value.has_value(); }
    void on_withdrawn_locked() {}

private:
    std::mutex m_mutex;
    detail::WaitQueue m_waiters;
    std::optional<T> m_value;
};

} // namespace reeltwine::runtime
