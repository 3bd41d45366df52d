#pragma once

#include "runtime/wait_queue.h"

namespace reeltwine::runtime::detail {

enum class Access { exclusive, shared };

// The state of a fair reader/writer lock. Tasks are granted in arrival order: the head
// writer alone, or the whole run of readers at the head.
class LockCore {
public:
    // Refused while anyone queues, so a try never overtakes a waiting task.
    bool try_acquire(Access access)
    {
        std::lock_guard lock(m_mutex);
        return admit_locked(static_cast<int>(access));
    }

    Task<void> acquire(Access access)
    {
        if (try_acquire(access))
            co_return;
        co_await park(*this, static_cast<int>(access));
    }

    void release(Access access)
    {
        std::lock_guard lock(m_mutex);
        if (access == Access::exclusive)
            m_writer = false;
        else
            --m_readers;
        grant_locked();
    }

    std::size_t waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiters.size();
    }

    std::mutex& wait_mutex() { return m_mutex; }
    WaitQueue& wait_queue() { return m_waiters; }

    bool admit_locked(int kind)
    {
        auto access = static_cast<Access>(kind);
        if (!m_waiters.empty() || !is_free_for(access))
            return false;
        take(access);
        return true;
    }

    // A withdrawn writer may have been all that held back the readers behind it.
    void on_withdrawn_locked() { grant_locked(); }

private:
    bool is_free_for(Access access) const
    {
        return !m_writer && (access == Access::shared || m_readers == 0);
    }

    void take(Access access)
    {
        if (access == Access::exclusive)
            m_writer = true;
        else
            ++m_readers;
    }

    void grant_locked()
    {
        while (!m_waiters.empty()) {
            auto access = static_cast<Access>(m_waiters.front().kind);
            if (!is_free_for(access))
                return;
            take(access);
            m_waiters.wake_front();
        }
    }

    std::mutex m_mutex;
    WaitQueue m_waiters;
    std::size_t m_readers = 0;
    bool m_writer = false;
};

} // namespace reeltwine::runtime::detail
