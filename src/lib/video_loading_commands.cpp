#include "lib/video_loading_commands.h"

#include "video_processor/video_loading.h"

namespace reeltwine {

runtime::Task<Result<VideoInfo>> load_video_file(std::string file_path)
{
    auto loaded = co_await load_video_from_path(std::move(file_path));
    co_return loaded;
}

runtime::Task<Result<std::optional<VideoInfo>>> get_video_info_command()
{
    auto info = co_await get_video_info();
    co_return info;
}

} // namespace reeltwine
