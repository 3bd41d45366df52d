/*
 * Creates a write-only file, truncating old content, and writes each frame as one gathered write
 * of several pieces, repeated until every byte is out; also reads a path from an environment
 * variable and the monotonic clock in nanoseconds.
 */
#include "record_file.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace reeltwine::softcam {

std::unique_ptr<RecordFile> RecordFile::create(std::filesystem::path const& path)
{
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<RecordFile>(new RecordFile(descriptor));
}

RecordFile::~RecordFile()
{
    ::close(static_cast<int>(m_handle));
}

bool RecordFile::write(std::span<std::span<std::uint8_t const> const> pieces)
{
    // One gathering write per frame, resumed after partial writes and interruptions.
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (auto piece : pieces)
        left.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
    iovec* next = left.data();
    int count = static_cast<int>(left.size());
    while (count > 0) {
        ssize_t written = ::writev(static_cast<int>(m_handle), next, count);
        if (written < 0) {
            // An interrupted call wrote nothing, so the same pieces are sent again.
            if (errno == EINTR)
                continue;
            return false;
        }
        auto done = static_cast<std::size_t>(written);
        // Skips wholly written pieces and trims the first partial one: pieces of 10 and 20 bytes
        // with 15 written leave the second piece advanced 5 bytes and 15 long.
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

std::optional<std::filesystem::path> path_from_environment(char const* name)
{
    char const* value = std::getenv(name);
    // An unset variable and an empty one both mean no path.
    if (!value || !*value)
        return std::nullopt;
    return std::filesystem::path(value);
}

std::uint64_t monotonic_nanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds folded into one count: 2 s and 5 ns give 2,000,000,005.
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

} // namespace reeltwine::softcam
