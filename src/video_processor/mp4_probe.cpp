/*
 * Builds a VideoInfo for an MP4 file from its box structure alone. It opens the file, hands a
 * buffered reader to read_mp4_header, takes the first track whose handler is "vide", and derives
 * duration and frame rate from that track's media header and sample count. The picture size is a
 * constant and is not read from the file. A failed header read, a missing video track or a zero
 * time scale becomes an error, and the caller decides what to do with it.
 */
#include "video_processor/mp4_probe.h"

#include "common/output.h"
#include "common/text_format.h"
#include "common/uuid.h"
#include "platform/files.h"
#include "video_processor/mp4_header.h"

namespace reeltwine {

namespace {

// Reported for every probed file whatever its tracks declare.
constexpr std::uint32_t reported_width = 1920;
constexpr std::uint32_t reported_height = 1080;

// `duration` / `timescale` in whole units of 1/`units_per_second` seconds, as seconds.
// The product is taken in 128 bits: 64-bit durations times a million overflow otherwise.
double whole_units_in_seconds(std::uint64_t duration, std::uint32_t timescale, std::uint64_t units_per_second)
{
    // Integer division floors the result to a whole unit. For example, 1001 ticks at timescale
    // 30000 in microsecond units give 1001 * 1000000 / 30000 = 33366 units, since 33366.67 is
    // truncated. A zero timescale would divide by zero, so callers check it first.
    unsigned __int128 units = static_cast<unsigned __int128>(duration) * units_per_second / timescale;
    auto seconds = static_cast<double>(units / units_per_second);
    // Splitting whole seconds from the remainder keeps the fraction exact before the conversion to
    // double. Continuing the example, 0 s plus 33366 * 1000 ns gives 0.033366 s.
    auto nanoseconds = static_cast<double>(static_cast<std::uint64_t>(units % units_per_second) * (1'000'000'000 / units_per_second));
    return seconds + nanoseconds / 1e9;
}

} // namespace

Result<VideoInfo> probe_mp4_video_info(std::filesystem::path const& path, std::string const& filename)
{
    // Opening never waits, so a pipe under an mp4 name cannot stall the probe.
    auto file = TRY(files::File::open_for_reading(path));
    auto size = TRY(file.size());

    BufferedFileReader reader(file);
    auto header = read_mp4_header(reader, size);
    if (header.is_error())
        return Error{"Failed to read MP4 header: " + header.error().message};

    // Only the first video track in file order is used; later ones are ignored.
    Mp4Track const* video = nullptr;
    for (auto const& track : header->tracks) {
        if (track.handler_type == "vide") {
            video = &track;
            break;
        }
    }
    if (!video)
        return Error{"No video track found in MP4 file"};
    // These checks come after track selection, so a file with no video track reports that first.
    // The movie time scale must be nonzero even when the track's own duration ends up being used.
    if (header->movie_timescale == 0)
        return Error{"Invalid MP4 header: the movie header's time scale is 0"};
    if (video->media_timescale == 0)
        return Error{"Invalid MP4 header: the video track's media time scale is 0"};

    // The track duration is taken in microseconds and the movie duration in milliseconds.
    double track_duration = whole_units_in_seconds(video->media_duration, video->media_timescale, 1'000'000);
    double movie_duration = whole_units_in_seconds(header->movie_duration, header->movie_timescale, 1'000);
    // The movie duration is used only when the track's media duration floors to 0.
    double duration = track_duration > 0 ? track_duration : movie_duration;
    // For example, 300 samples over 10.0 s give 30.0 fps. With no usable duration, 30.0 is assumed
    // whatever the sample count is.
    double fps = duration > 0 ? static_cast<double>(video->sample_count) / duration : 30.0;

    print_out("Parsed MP4 video track: " + std::to_string(reported_width) + "x" + std::to_string(reported_height) + " at " +
              fixed_float(fps, 2) + "fps, duration: " + fixed_float(duration, 2) + "s, samples: " + std::to_string(video->sample_count));
    return VideoInfo{
        .id = new_uuid_v4(),
        .filename = filename,
        .duration = duration,
        .width = reported_width,
        .height = reported_height,
        .fps = fps,
        .format = "MP4 (MP4 Video) - " + filename,
    };
}

} // namespace reeltwine
