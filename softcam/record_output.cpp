#include "record_output.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/uio.h>
#include <unistd.h>
// On x86 the dispatching entry picks the widest vector code the processor has (AVX2 hashes
// four times as fast as the SSE2 baseline); the hash is the same.
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#else
#include <xxhash.h>
#endif

namespace reeltwine::softcam {

namespace {

// Little-endian is the machine's order on every target this library is built for.
static_assert(std::endian::native == std::endian::little);

std::uint64_t monotonic_nanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

// Writes all the pieces, resuming after partial writes and interruptions.
bool write_all(int descriptor, iovec* pieces, int count)
{
    while (count > 0) {
        ssize_t written = ::writev(descriptor, pieces, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return true;
}

} // namespace

std::optional<RecordRequest> record_request_from_environment()
{
    char const* folder = std::getenv("REELTWINE_SOFTCAM_RECORD");
    if (!folder || !*folder)
        return std::nullopt;
    char const* digest = std::getenv("REELTWINE_SOFTCAM_RECORD_DIGEST");
    return RecordRequest{.folder = folder, .digest_only = digest && std::strcmp(digest, "1") == 0};
}

std::unique_ptr<RecordOutput> RecordOutput::open(RecordRequest const& request, CameraFormat const& format,
                                                 unsigned camera_number)
{
    auto path = request.folder / ("camera-" + std::to_string(camera_number) + ".rec");
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return nullptr;
    std::unique_ptr<RecordOutput> output(new RecordOutput(descriptor, request.digest_only));
    char header[12];
    std::memcpy(header, &format.width, 4);
    std::memcpy(header + 4, &format.height, 4);
    std::memcpy(header + 8, &format.framerate, 4);
    iovec piece{header, sizeof header};
    if (!write_all(descriptor, &piece, 1))
        return nullptr;
    return output;
}

RecordOutput::~RecordOutput()
{
    ::close(m_descriptor);
}

void RecordOutput::write(std::span<std::uint8_t const> bgr)
{
    std::uint64_t arrival = monotonic_nanoseconds();
    std::uint64_t digest = 0;
    iovec pieces[2] = {{&arrival, sizeof arrival}, {}};
    if (m_digest_only) {
        digest = XXH3_64bits(bgr.data(), bgr.size());
        pieces[1] = {&digest, sizeof digest};
    } else {
        pieces[1] = {const_cast<std::uint8_t*>(bgr.data()), bgr.size()};
    }
    write_all(m_descriptor, pieces, 2);
}

} // namespace reeltwine::softcam
