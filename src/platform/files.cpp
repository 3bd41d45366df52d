/*
 * Holds the parts of File that every system shares: moving, closing and whole-file reading. These
 * are built on the per-system open, read and close_handle. A moved-from or closed File holds
 * closed_handle, so its destructor and close then do nothing.
 */
#include "platform/files.h"

#include <utility>

namespace reeltwine::files {

File::File(File&& other) noexcept : m_handle(other.release()) {}

File& File::operator=(File&& other) noexcept
{
    // Without the self-check, a self-move would close the very handle it is about to take back.
    if (this != &other) {
        (void)close();
        m_handle = other.release();
    }
    return *this;
}

File::~File() { (void)close(); }

// Leaves this object closed, so the handle has exactly one owner after the call.
std::intptr_t File::release() { return std::exchange(m_handle, closed_handle); }

Result<void> File::close()
{
    if (!is_open())
        return {};
    // The handle is released before it is closed, so even a failed close leaves the File closed
    // and is never retried.
    return close_handle(release());
}

Result<std::vector<std::uint8_t>> read_whole(std::filesystem::path const& path)
{
    auto file = TRY(File::open_for_reading(path));
    std::vector<std::uint8_t> bytes;
    // Reads in 64 KiB steps and stops when a read returns 0.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        // A read error discards the bytes gathered so far.
        auto count = TRY(file.read_some(buffer));
        if (count == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

} // namespace reeltwine::files
