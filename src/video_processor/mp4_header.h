#pragma once

#include "common/result.h"
#include "video_processor/buffered_file_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine {

// What the probe needs of one track.
struct Mp4Track {
    std::uint32_t track_id = 0;
    std::string handler_type; // four characters, "vide" for video
    std::uint32_t media_timescale = 0;
    std::uint64_t media_duration = 0;
    // From the fragment runs when movie fragments carry this track, else from the
    // sample size table.
    std::uint64_t sample_count = 0;
};

struct Mp4Header {
    std::uint32_t movie_timescale = 0;
    std::uint64_t movie_duration = 0;
    std::vector<Mp4Track> tracks; // in file order
};

// Reads the box structure of an MP4 file of `length` bytes: the movie header, each
// track's header, handler, media header and sample size table, and the track runs of
// any movie fragments. Media data is skipped, never read. Any bytes give an answer.
Result<Mp4Header> read_mp4_header(BufferedFileReader& reader, std::uint64_t length);

} // namespace reeltwine
