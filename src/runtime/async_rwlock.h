#pragma once

#include "runtime/lock_core.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace reeltwine::runtime {

template <class T>
class AsyncRwLock;

namespace detail {

// Holds one kind of access to an AsyncRwLock until destroyed (from any thread).
template <class T, Access kind>
class RwGuard {
public:
    RwGuard(RwGuard&& other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}
    RwGuard& operator=(RwGuard&& other) noexcept
    {
        if (this != &other) {
            release();
            m_lock = std::exchange(other.m_lock, nullptr);
        }
        return *this;
    }
    ~RwGuard() { release(); }

    using Reference = std::conditional_t<kind == Access::shared, T const&, T&>;
    Reference operator*() const { return m_lock->m_value; }
    std::remove_reference_t<Reference>* operator->() const { return &m_lock->m_value; }

private:
    friend class AsyncRwLock<T>;
    explicit RwGuard(AsyncRwLock<T>& lock) : m_lock(&lock) {}

    void release()
    {
        if (m_lock)
            std::exchange(m_lock, nullptr)->m_core.release(kind);
    }

    AsyncRwLock<T>* m_lock;
};

} // namespace detail

template <class T>
using ReadGuard = detail::RwGuard<T, detail::Access::shared>;
template <class T>
using WriteGuard = detail::RwGuard<T, detail::Access::exclusive>;

// Many readers or one writer, granted in arrival order: a queued writer holds back
// the readers that come after it.
template <class T>
class AsyncRwLock {
public:
    template <class... Args>
        requires std::is_constructible_v<T, Args...>
    explicit AsyncRwLock(Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }
    AsyncRwLock(AsyncRwLock const&) = delete;
    AsyncRwLock& operator=(AsyncRwLock const&) = delete;

    Task<ReadGuard<T>> read()
    {
        co_await m_core.acquire(detail::Access::shared);
        co_return ReadGuard<T>(*this);
    }

    Task<WriteGuard<T>> write()
    {
        co_await m_core.acquire(detail::Access::exclusive);
        co_return WriteGuard<T>(*this);
    }

    // Both refuse while any task is queued.
    std::optional<ReadGuard<T>> try_read()
    {
        if (!m_core.try_acquire(detail::Access::shared))
            return std::nullopt;
        return ReadGuard<T>(*this);
    }

    std::optional<WriteGuard<T>> try_write()
    {
        if (!m_core.try_acquire(detail::Access::exclusive))
            return std::nullopt;
        return WriteGuard<T>(*this);
    }

    // Tasks queued right now; for diagnostics and tests.
    std::size_t waiting() { return m_core.waiting(); }

private:
    template <class, detail::Access>
    friend class detail::RwGuard;
    detail::LockCore m_core;
    T m_value;
};

} // namespace reeltwine::runtime
