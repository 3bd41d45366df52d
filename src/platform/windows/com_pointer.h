#pragma once

#include <utility>

namespace reeltwine::platform {

// Owns one COM interface reference and releases it when it goes.
template<typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    ComPointer(ComPointer const&) = delete;
    ComPointer& operator=(ComPointer const&) = delete;
    ComPointer(ComPointer&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPointer& operator=(ComPointer&& other) noexcept
    {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~ComPointer()
    {
        if (m_pointer)
            m_pointer->Release();
    }

    Interface* get() const { return m_pointer; }
    Interface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // The out-parameter of a call that hands back a new reference; drops any held one first.
    Interface** out()
    {
        *this = ComPointer();
        return &m_pointer;
    }
    void** out_void() { return reinterpret_cast<void**>(out()); }

private:
    Interface* m_pointer = nullptr;
};

} // namespace reeltwine::platform
