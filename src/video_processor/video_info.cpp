/*
 * Formats VideoInfo records for JSON and for log lines, and guesses a description from the file
 * size alone by looking it up in a table of size bands, each with a fixed picture size and
 * duration.
 */
#include "video_processor/video_info.h"

#include "common/json_values.h"
#include "common/text_format.h"
#include "common/uuid.h"
#include "video_processor/video_extension.h"

namespace reeltwine {

namespace {

// One size band: files up to up_to bytes get this picture size and duration.
struct SizeEstimate {
    std::uint64_t up_to; // bytes, inclusive
    std::uint32_t width;
    std::uint32_t height;
    double duration;
};

// The rows must stay in ascending order of up_to, because the first row whose bound is at least
// the size wins. For example, 12000000 bytes passes the 1, 5 and 10 MB rows and lands on 1280x720
// with 60 s.
constexpr SizeEstimate size_estimates[] = {
    {1'000'000, 640, 480, 5.0},
    {5'000'000, 640, 480, 15.0},
    {10'000'000, 1280, 720, 15.0},
    {20'000'000, 1280, 720, 60.0},
    {50'000'000, 1920, 1080, 60.0},
    {200'000'000, 1920, 1080, 300.0},
};
// Used for anything above 200000000 bytes.
constexpr SizeEstimate larger_files{UINT64_MAX, 1920, 1080, 600.0};

SizeEstimate const& estimate_for(std::uint64_t size)
{
    // A size of 0 matches the first row.
    for (auto const& row : size_estimates) {
        if (size <= row.up_to)
            return row;
    }
    return larger_files;
}

} // namespace

void write_json(json::Writer& writer, VideoInfo const& info)
{
    write_record(writer, json_field("id", info.id), json_field("filename", info.filename), json_field("duration", info.duration),
                 json_field("width", info.width), json_field("height", info.height), json_field("fps", info.fps),
                 json_field("format", info.format));
}

std::string debug_text(VideoInfo const& info)
{
    // Text fields are quoted and floats go through debug_float, which gives the form shown in the
    // header, for example fps: 30.0.
    return "VideoInfo { id: " + quoted(info.id) + ", filename: " + quoted(info.filename) + ", duration: " + debug_float(info.duration) +
           ", width: " + std::to_string(info.width) + ", height: " + std::to_string(info.height) + ", fps: " + debug_float(info.fps) +
           ", format: " + quoted(info.format) + " }";
}

VideoInfo estimate_video_info_from_size(std::string filename, std::uint64_t size, std::string_view extension)
{
    auto const& row = estimate_for(size);
    // The frame rate is always 30.0. The format text comes from the upper-cased extension: "mkv"
    // becomes "Windows Compatible (MKV)".
    return VideoInfo{
        .id = new_uuid_v4(),
        .filename = std::move(filename),
        .duration = row.duration,
        .width = row.width,
        .height = row.height,
        .fps = 30.0,
        .format = "Windows Compatible (" + unicode_uppercase(extension) + ")",
    };
}

} // namespace reeltwine
