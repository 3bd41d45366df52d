#include "record_output.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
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

} // namespace

std::optional<RecordRequest> record_request_from_environment()
{
    auto folder = path_from_environment("REELTWINE_SOFTCAM_RECORD");
    if (!folder)
        return std::nullopt;
    char const* digest = std::getenv("REELTWINE_SOFTCAM_RECORD_DIGEST");
    return RecordRequest{.folder = std::move(*folder), .digest_only = digest && std::strcmp(digest, "1") == 0};
}

std::unique_ptr<RecordOutput> RecordOutput::open(RecordRequest const& request, CameraFormat const& format,
                                                 unsigned camera_number)
{
    auto path = request.folder / ("camera-" + std::to_string(camera_number) + ".rec");
    auto file = RecordFile::create(path);
    if (!file)
        return nullptr;
    std::unique_ptr<RecordOutput> output(new RecordOutput(std::move(file), request.digest_only));
    std::uint8_t header[12];
    std::memcpy(header, &format.width, 4);
    std::memcpy(header + 4, &format.height, 4);
    std::memcpy(header + 8, &format.framerate, 4);
    std::span<std::uint8_t const> const pieces[] = {header};
    if (!output->m_file->write(pieces))
        return nullptr;
    return output;
}

RecordOutput::~RecordOutput() = default;

void RecordOutput::write(std::span<std::uint8_t const> bgr)
{
    std::uint64_t arrival = monotonic_nanoseconds();
    std::uint64_t digest = 0;
    std::span<std::uint8_t const> pieces[2] = {{reinterpret_cast<std::uint8_t const*>(&arrival), sizeof arrival}, bgr};
    if (m_digest_only) {
        digest = XXH3_64bits(bgr.data(), bgr.size());
        pieces[1] = {reinterpret_cast<std::uint8_t const*>(&digest), sizeof digest};
    }
    m_file->write(pieces);
}

} // namespace reeltwine::softcam
