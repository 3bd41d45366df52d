#include "video_processor/video_loading.h"

#include "common/os_error.h"
#include "common/output.h"
#include "common/text_format.h"
#include "runtime/unique_fd.h"
#include "video_processor/mp4_probe.h"
#include "video_processor/video_extension.h"
#include "video_processor/video_processor.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reeltwine {

namespace {

constexpr std::size_t header_length = 12;

// The two attribute queries every load starts with: the first tells whether the file is
// there at all, the second gives the size.
Result<std::uint64_t> query_file_size(std::string const& path)
{
    struct stat attributes {};
    if (::stat(path.c_str(), &attributes) != 0)
        return Error{"Video file not found: " + path};
    if (::stat(path.c_str(), &attributes) != 0)
        return Error{os_error_text(errno)};
    return static_cast<std::uint64_t>(attributes.st_size);
}

// Reads exactly the first 12 bytes; they are not examined, only required. Non-blocking
// open, so a pipe under a video's name cannot stall the load.
Result<runtime::UniqueFd> read_header(std::string const& path)
{
    runtime::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.is_open())
        return Error{os_error_text(errno)};
    std::uint8_t header[header_length];
    std::size_t filled = 0;
    while (filled < header_length) {
        ssize_t got = ::read(file.get(), header + filled, header_length - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error{"Failed to read file header: " + os_error_text(errno)};
        }
        if (got == 0)
            return Error{"Failed to read file header: failed to fill whole buffer"};
        filled += static_cast<std::size_t>(got);
    }
    return file;
}

std::string file_name_of_path(std::string const& path)
{
    auto component = last_path_component(path, PathSeparators::Slash);
    if (!component || !is_valid_utf8(*component))
        return "unknown";
    return std::string(*component);
}

// Everything a successful load changes, in one hold of the processor's lock.
runtime::Task<void> store_loaded_video(VideoProcessor& processor, VideoInfo const& info, std::string const& path)
{
    processor.video_info = info;
    processor.video_path = std::filesystem::path(path);
    auto status = co_await processor.status->write();
    status->duration = info.duration;
    status->target_fps = info.fps;
}

} // namespace

runtime::Task<Result<VideoInfo>> load_video_from_path(std::string path, std::optional<std::string> received_name)
{
    auto processor = co_await video_processor().lock();
    auto size = CO_TRY(query_file_size(path));
    auto extension = received_name ? lowered_extension(*received_name, PathSeparators::SlashAndBackslash)
                                   : lowered_extension(path, PathSeparators::Slash);
    if (!is_accepted_video_extension(extension))
        co_return Error{"Unsupported video format: " + extension};
    auto open_file = CO_TRY(read_header(path));

    auto info = estimate_video_info_from_size(received_name ? *received_name : file_name_of_path(path), size, extension);
    co_await store_loaded_video(*processor, info, path);
    print_out("Video loaded on Windows: " + log_text(info.filename) + " (" + std::to_string(size) + " bytes, estimated " +
              display_float(info.duration) + "s)");
    print_out("Windows video info: " + debug_text(info));
    co_return info;
}

runtime::Task<Result<VideoInfo>> load_video_with_mp4_probe(std::string path, std::string filename)
{
    auto processor = co_await video_processor().lock();
    auto size = CO_TRY(query_file_size(path));
    auto extension = lowered_extension(filename, PathSeparators::SlashAndBackslash);
    print_out("Windows video loading: original_filename=" + log_text(filename) + ", file_extension=" + log_text(extension));
    if (!is_accepted_video_extension(extension))
        co_return Error{"Unsupported video format: " + extension};

    std::optional<VideoInfo> probed;
    if (is_mp4_family_extension(extension)) {
        auto probe = probe_mp4_video_info(path, filename);
        if (probe.has_value()) {
            print_out("Successfully parsed MP4 file: " + debug_text(probe.value()));
            probed = probe.release_value();
        } else {
            print_out("Failed to parse MP4 file: " + log_text(probe.error().message) + ", falling back to estimation");
        }
    }
    auto info = probed ? std::move(*probed) : estimate_video_info_from_size(filename, size, extension);

    co_await store_loaded_video(*processor, info, path);
    print_out("Video loaded on Windows: " + log_text(info.filename) + " (" + std::to_string(size) + " bytes, " + display_float(info.duration) + "s)");
    print_out("Windows video info: " + debug_text(info));
    co_return info;
}

runtime::Task<Result<std::optional<VideoInfo>>> get_video_info()
{
    std::optional<VideoInfo> copy;
    {
        auto processor = co_await video_processor().lock();
        copy = processor->video_info;
    }
    co_return copy;
}

} // namespace reeltwine
