#include "lib/command_table.h"

#include "lib/greet.h"
#include "lib/video_loading_commands.h"
#include "video_processor/playback.h"
#include "video_processor/video_stream.h"

#include <vector>

namespace reeltwine {

namespace {

using namespace arguments;

std::vector<CommandEntry> build_command_table()
{
    return {
        // Template command: answered by the dispatcher itself on the calling thread.
        CommandEntry{greet_command_name, nullptr},

        // Video file playback.
        command("pause_video_stream", &pause_video_stream),
        command("stop_video_stream", &stop_video_stream),
        command("get_video_stream_status", &get_video_stream_status),
        command("set_video_loop_settings", &set_video_loop_settings, Arg<U32>{"loopCount"}, Arg<Boolean>{"autoStart"}),
        command("get_performance_metrics", &get_performance_metrics),

        // Loading a video file and describing it.
        command("load_video_file", &load_video_file, Arg<Text>{"filePath"}),
        command("get_video_info", &get_video_info_command),

        // The looping stream and its frames for the page.
        command("start_video_stream", &start_video_stream),
        command("get_video_frame_batch", &get_video_frame_batch),
    };
}

} // namespace

std::span<CommandEntry const> command_table()
{
    static std::vector<CommandEntry> const table = build_command_table();
    return table;
}

CommandEntry const* find_command(std::string_view name)
{
    for (auto const& entry : command_table()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

} // namespace reeltwine
