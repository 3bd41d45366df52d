/*
 * Move-only owner of one POSIX file descriptor, with -1 meaning none. Moving hands over the
 * descriptor and leaves the source at -1. Assignment and the destructor close whatever descriptor
 * was held before.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace reeltwine::runtime {

// Owns one file descriptor and closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) : m_descriptor(descriptor) {}
    UniqueFd(UniqueFd&& other) noexcept : m_descriptor(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_descriptor; }
    bool is_open() const { return m_descriptor >= 0; }
    // Gives up ownership without closing; the caller must close the returned descriptor.
    int release() { return std::exchange(m_descriptor, -1); }
    void reset(int descriptor = -1)
    {
        // Negative values are never closed, so reset on an empty owner only stores the new value.
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }

private:
    int m_descriptor = -1;
};

} // namespace reeltwine::runtime
