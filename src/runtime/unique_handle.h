#pragma once

#include <utility>

namespace reeltwine::runtime {

namespace detail {
// CloseHandle; kept out of this header so that <windows.h> stays out of its includers.
void close_handle(void* handle);
} // namespace detail

// Owns one Windows kernel handle and closes it when dropped. Null and
// INVALID_HANDLE_VALUE both mean none.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(void* handle) : m_handle(is_valid(handle) ? handle : nullptr) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(UniqueHandle const&) = delete;
    UniqueHandle& operator=(UniqueHandle const&) = delete;
    ~UniqueHandle() { reset(); }

    void* get() const { return m_handle; }
    bool is_open() const { return m_handle != nullptr; }
    void* release() { return std::exchange(m_handle, nullptr); }
    void reset(void* handle = nullptr)
    {
        if (m_handle)
            detail::close_handle(m_handle);
        m_handle = is_valid(handle) ? handle : nullptr;
    }

private:
    static bool is_valid(void* handle) { return handle != nullptr && handle != reinterpret_cast<void*>(-1); }

    void* m_handle = nullptr;
};

} // namespace reeltwine::runtime
