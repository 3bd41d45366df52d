#pragma once

#include "camera.h"
#include "record_file.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace reeltwine::softcam {

// Set by tests only: REELTWINE_SOFTCAM_RECORD names the folder that receives one record
// file per camera; REELTWINE_SOFTCAM_RECORD_DIGEST=1 records a hash in place of pixels.
struct RecordRequest {
    std::filesystem::path folder;
    bool digest_only;
};
std::optional<RecordRequest> record_request_from_environment();

// Writes camera-N.rec (N, the camera's number, counts the process's cameras from 1):
//   header: width u32, height u32, frame rate f32, all little-endian;
//   per frame: arrival time u64 (monotonic clock, ns), then the picture's bytes as given,
//   or, in digest mode, their 64-bit XXH3 hash (u64, seed 0). Each frame is one write.
class RecordOutput final : public FrameOutput {
public:
    static std::unique_ptr<RecordOutput> open(RecordRequest const& request, CameraFormat const& format,
                                              unsigned camera_number);
    ~RecordOutput() override;

    void write(std::span<std::uint8_t const> bgr) override;

private:
    RecordOutput(std::unique_ptr<RecordFile> file, bool digest_only) : m_file(std::move(file)), m_digest_only(digest_only) {}

    std::unique_ptr<RecordFile> m_file;
    bool m_digest_only;
};

} // namespace reeltwine::softcam
