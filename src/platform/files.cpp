#include "platform/files.h"

namespace reeltwine::files {

Result<std::vector<std::uint8_t>> read_whole(std::filesystem::path const& path)
{
    auto file = TRY(File::open_for_reading(path));
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        auto count = TRY(file.read_some(buffer));
        if (count == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

} // namespace reeltwine::files
