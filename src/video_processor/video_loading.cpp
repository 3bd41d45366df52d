/*
 * Loads a video file into the global processor. Both entry points take the processor lock, check
 * that the file exists and get its size, and test the extension against the accepted list. They
 * then describe the file, either by the size estimate alone or first from its MP4 header. Only a
 * successful load stores the description, the path and the status's duration and target frame
 * rate, all in one place. Every failure returns before anything is stored.
 */
#include "video_processor/video_loading.h"

#include "common/output.h"
#include "common/text_format.h"
#include "platform/files.h"
#include "video_processor/mp4_probe.h"
#include "video_processor/video_extension.h"
#include "video_processor/video_processor.h"

#include <cstdint>

namespace reeltwine {

namespace {

// The bytes that must be readable before a load can succeed.
constexpr std::size_t header_length = 12;

// What separates the components of a path on this system; Windows takes "\" as well.
PathSeparators local_path_separators()
{
    return files::backslash_separates_local_paths() ? PathSeparators::SlashAndBackslash : PathSeparators::Slash;
}

// The two attribute queries every load starts with: the first tells whether the file is
// there at all, the second gives the size.
Result<std::uint64_t> query_file_size(std::filesystem::path const& file_path, std::string const& path)
{
    // Any error on the first query is reported as "not found". A failure on the second query is
    // returned as it comes.
    if (files::size_of(file_path).is_error())
        return Error{"Video file not found: " + path};
    return files::size_of(file_path);
}

// Reads exactly the first 12 bytes; they are not examined, only required. Opening never
// waits, so a pipe under a video's name cannot stall the load.
Result<files::File> read_header(std::filesystem::path const& path)
{
    auto file = TRY(files::File::open_for_reading(path));
    std::uint8_t header[header_length];
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so the loop reads until the header is full. A
    // read of 0 means end of file, so a file shorter than 12 bytes fails here.
    while (filled < header_length) {
        auto got = file.read_some(std::span(header + filled, header_length - filled));
        if (got.is_error())
            return Error{"Failed to read file header: " + got.error().message};
        if (*got == 0)
            return Error{"Failed to read file header: failed to fill whole buffer"};
        filled += *got;
    }
    return file;
}

std::string file_name_of_path(std::string const& path)
{
    auto component = last_path_component(path, local_path_separators());
    // A path with no usable component, or one that is not valid UTF-8, is named "unknown".
    if (!component || !is_valid_utf8(*component))
        return "unknown";
    return std::string(*component);
}

// Everything a successful load changes, in one hold of the processor's lock.
runtime::Task<void> store_loaded_video(VideoProcessor& processor, VideoInfo const& info, std::filesystem::path path)
{
    // The caller already holds the processor lock; the status record has its own lock, which is
    // taken here.
    processor.video_info = info;
    processor.video_path = std::move(path);
    auto status = co_await processor.status->write();
    status->duration = info.duration;
    status->target_fps = info.fps;
}

} // namespace

runtime::Task<Result<VideoInfo>> load_video_from_path(std::string path, std::optional<std::string> received_name)
{
    auto processor = co_await video_processor().lock();
    auto file_path = files::path_from_utf8(path);
    // The size is queried before the extension is checked, so a missing file reports "not found"
    // even when its extension is also unsupported.
    auto size = CO_TRY(query_file_size(file_path, path));
    // A received name came from the page and may be a Windows path, so backslash separates its
    // components too.
    auto extension = received_name ? lowered_extension(*received_name, PathSeparators::SlashAndBackslash)
                                   : lowered_extension(path, local_path_separators());
    if (!is_accepted_video_extension(extension))
        co_return Error{"Unsupported video format: " + extension};
    // This runs only after the extension check passes; an unreadable file or a short header fails
    // the load at this point.
    auto open_file = CO_TRY(read_header(file_path));

    // The received name is preferred. Otherwise the path's last component is used.
    auto info = estimate_video_info_from_size(received_name ? *received_name : file_name_of_path(path), size, extension);
    co_await store_loaded_video(*processor, info, std::move(file_path));
    print_out("Video loaded on Windows: " + log_text(info.filename) + " (" + std::to_string(size) + " bytes, estimated " +
              display_float(info.duration) + "s)");
    print_out("Windows video info: " + debug_text(info));
    co_return info;
}

runtime::Task<Result<VideoInfo>> load_video_with_mp4_probe(std::string path, std::string filename)
{
    auto processor = co_await video_processor().lock();
    auto file_path = files::path_from_utf8(path);
    auto size = CO_TRY(query_file_size(file_path, path));
    // Only the received filename decides the format; the saved path's own name is not consulted.
    auto extension = lowered_extension(filename, PathSeparators::SlashAndBackslash);
    print_out("Windows video loading: original_filename=" + log_text(filename) + ", file_extension=" + log_text(extension));
    if (!is_accepted_video_extension(extension))
        co_return Error{"Unsupported video format: " + extension};

    std::optional<VideoInfo> probed;
    // Other accepted extensions, and any file whose probe fails, fall through to the size
    // estimate.
    if (is_mp4_family_extension(extension)) {
        // The probe opens the file again and reads it while the processor lock is held.
        auto probe = probe_mp4_video_info(file_path, filename);
        if (probe.has_value()) {
            print_out("Successfully parsed MP4 file: " + debug_text(probe.value()));
            probed = probe.release_value();
        } else {
            print_out("Failed to parse MP4 file: " + log_text(probe.error().message) + ", falling back to estimation");
        }
    }
    // A successful probe replaces the estimate completely, including its size-based duration and
    // frame rate.
    auto info = probed ? std::move(*probed) : estimate_video_info_from_size(filename, size, extension);

    co_await store_loaded_video(*processor, info, std::move(file_path));
    print_out("Video loaded on Windows: " + log_text(info.filename) + " (" + std::to_string(size) + " bytes, " + display_float(info.duration) + "s)");
    print_out("Windows video info: " + debug_text(info));
    co_return info;
}

runtime::Task<Result<std::optional<VideoInfo>>> get_video_info()
{
    std::optional<VideoInfo> copy;
    {
        auto processor = co_await video_processor().lock();
        // The description is copied while the lock is held and returned after the lock is
        // released.
        copy = processor->video_info;
    }
    co_return copy;
}

} // namespace reeltwine
