// Any bytes under an mp4 name give a description or one error message: no crash, no
// division by zero, no read past the end, whatever sizes and nesting the boxes claim.
#include "video_processor/mp4_probe.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static int const file = ::memfd_create("mp4_probe_fuzz", MFD_CLOEXEC);
    if (file < 0 || ::ftruncate(file, 0) != 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    static std::string const path = "/proc/self/fd/" + std::to_string(file);
    auto info = reeltwine::probe_mp4_video_info(path, "fuzz.mp4");
    if (info.has_value() && (info->width != 1920 || info->height != 1080 || !(info->duration >= 0) || !(info->fps >= 0)))
        std::abort();
    if (info.is_error() && info.error().message.empty())
        std::abort();
    return 0;
}
