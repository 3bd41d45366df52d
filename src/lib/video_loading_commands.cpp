/*
 * Turns files and uploads into the processor's loaded video. Two commands first save the data as a
 * complete-file upload, one from raw bytes and one from text, and then load the saved path
 * together with the name the page gave. load_video_file loads a path that already exists. The byte
 * path logs each step and uses the MP4-probing loader. Both upload paths put the name of the
 * failed stage in front of the error message.
 */
#include "lib/video_loading_commands.h"

#include "common/output.h"
#include "common/text_format.h"
#include "video_processor/video_loading.h"
#include "video_upload/upload_operations.h"

namespace reeltwine {

runtime::Task<Result<VideoInfo>> load_video_file(std::string file_path)
{
    // Looked up before the load takes the processor's lock: the sessions' lock is never
    // held together with another.
    auto received_name = received_name_of_upload(file_path);
    // Both strings are moved into the loader, and its awaited result is returned unchanged.
    auto loaded = co_await load_video_from_path(std::move(file_path), std::move(received_name));
    co_return loaded;
}

runtime::Task<Result<std::optional<VideoInfo>>> get_video_info_command()
{
    // Passes the processor's answer through unchanged, the empty optional included.
    auto info = co_await get_video_info();
    co_return info;
}

runtime::Task<Result<VideoInfo>> stream_upload_and_load_video(std::string filename, std::vector<std::uint8_t> file_data)
{
    // The file name goes through log_text before it is printed, as in every message here.
    print_out("stream_upload_and_load_video called with filename: " + log_text(filename) + ", data_size: " + std::to_string(file_data.size()));
    if (!is_supported_video_file(filename)) {
        print_out("Unsupported video format: " + log_text(filename));
        co_return Error{"Unsupported video format"};
    }
    print_out("Video format is supported, proceeding with upload...");
    // The bytes are moved into the writer; before this point they were only used for their size in
    // the log line.
    auto saved = write_complete_file_upload(filename, std::move(file_data));
    if (saved.is_error()) {
        print_out("Streaming upload failed: " + log_text(saved.error().message));
        co_return Error{"Streaming upload failed: " + saved.error().message};
    }
    print_out("File uploaded successfully to: " + log_text(saved.value()));
    // The saved path is loaded with the page's file name alongside it, because the saved file does
    // not carry the original name.
    auto loaded = co_await load_video_with_mp4_probe(saved.value(), filename);
    if (loaded.is_error()) {
        print_out("Video loading failed: " + log_text(loaded.error().message));
        co_return Error{"Video loading failed: " + loaded.error().message};
    }
    print_out("Video loaded successfully: " + debug_text(loaded.value()));
    co_return loaded;
}

runtime::Task<Result<VideoInfo>> upload_and_load_video(std::string filename, std::string file_data)
{
    if (!is_supported_video_file(filename))
        co_return Error{"Unsupported video format"};
    // Unlike the byte path, this one logs nothing, and its error prefix is "Upload failed", not
    // "Streaming upload failed".
    auto saved = upload_complete_file_base64(filename, file_data);
    if (saved.is_error())
        co_return Error{"Upload failed: " + saved.error().message};
    // The saved file has no extension: the name it came with judges its format.
    auto loaded = co_await load_video_from_path(saved.value(), filename);
    // A loader error keeps its message behind a "Video loading failed" prefix.
    if (loaded.is_error())
        co_return Error{"Video loading failed: " + loaded.error().message};
    co_return loaded;
}

} // namespace reeltwine
