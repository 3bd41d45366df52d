#pragma once

#include "runtime/lock_core.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace reeltwine::runtime {

template <class T>
class AsyncMutex;

// Exclusive access to the value of an AsyncMutex; may be held across co_await and
// released from any thread.
template <class T>
class MutexGuard {
public:
    MutexGuard(MutexGuard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
    MutexGuard& operator=(MutexGuard&& other) noexcept
    {
        if (this != &other) {
            release();
            m_mutex = std::exchange(other.m_mutex, nullptr);
        }
        return *this;
    }
    ~MutexGuard() { release(); }

    T& operator*() const { return m_mutex->m_value; }
    T* operator->() const { return &m_mutex->m_value; }

private:
    friend class AsyncMutex<T>;
    explicit MutexGuard(AsyncMutex<T>& mutex) : m_mutex(&mutex) {}

    void release()
    {
        if (m_mutex)
            std::exchange(m_mutex, nullptr)->m_core.release(detail::Access::exclusive);
    }

    AsyncMutex<T>* m_mutex;
};

// A mutex for tasks that owns the value it guards. Fair: tasks get it in arrival order.
template <class T>
class AsyncMutex {
public:
    template <class... Args>
        requires std::is_constructible_v<T, Args...>
    explicit AsyncMutex(Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }
    AsyncMutex(AsyncMutex const&) = delete;
    AsyncMutex& operator=(AsyncMutex const&) = delete;

    Task<MutexGuard<T>> lock()
    {
        co_await m_core.acquire(detail::Access::exclusive);
        co_return MutexGuard<T>(*this);
    }

    // Fails while the mutex is held or any task is queued for it.
    std::optional<MutexGuard<T>> try_lock()
    {
        if (!m_core.try_acquire(detail::Access::exclusive))
            return std::nullopt;
        return MutexGuard<T>(*this);
    }

    // Tasks queued right now; for diagnostics and tests.
    std::size_t waiting() { return m_core.waiting(); }

private:
    friend class MutexGuard<T>;
    detail::LockCore m_core;
    T m_value;
};

} // namespace reeltwine::runtime
