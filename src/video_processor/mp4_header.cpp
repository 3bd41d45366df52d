/*
 * Reads from an MP4 file the movie's time scale and duration, each track's id, handler, media
 * timing and sample count, and the sample counts of movie fragments, and returns them as an
 * Mp4Header. BoxWalker parses box headers and big-endian integers through one BufferedFileReader.
 * walk_children gives each box of a container to a visitor and then seeks to that box's end.
 * read_mp4_header collects each track's boxes in optional fields and checks that they are all
 * present only after the walk.
 */
#include "video_processor/mp4_header.h"

#include <unordered_map>

// A small reader of the few boxes the probe needs (ISO/IEC 14496-12 layout): it walks
// only the known containers, so nesting is bounded by the structure, not by the bytes.
namespace reeltwine {

namespace {

// Packs four characters big-endian, the way a box type is stored, so box_type("moov") equals that
// header field read by u32().
constexpr std::uint32_t box_type(char const (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// Turns a type back into four characters, replacing any byte outside printable ASCII with '?', so
// error text carries no control bytes.
std::string type_name(std::uint32_t type)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto character = static_cast<char>(type >> shift & 0xFF);
        name.push_back(character >= 0x20 && character < 0x7F ? character : '?');
    }
    return name;
}

// Offsets are absolute in the file: payload_start follows the 8- or 16-byte header, and end is one
// past the box's last byte.
struct Box {
    std::uint32_t type;
    std::uint64_t payload_start;
    std::uint64_t end;

    std::uint64_t payload_size() const { return end - payload_start; }
};

// A 32-bit size plus a type.
constexpr std::uint64_t smallest_box = 8;

class BoxWalker {
public:
    BoxWalker(BufferedFileReader& reader) : m_reader(reader) {}

    // The next box inside [position, container_end): sizes of 32 and 64 bits, and 0 for
    // "to the end of the container".
    Result<Box> next_box(std::uint64_t container_end)
    {
        std::uint64_t start = m_reader.position();
        // walk_children calls this only with at least 8 bytes of room, so the two reads below stay
        // inside the container.
        std::uint64_t room = container_end - start;
        std::uint32_t size32 = TRY(u32());
        std::uint32_t type = TRY(u32());
        std::uint64_t size = size32;
        std::uint64_t header_size = 8;
        // A size of 1 means a 64-bit size follows the type. That needs a 16-byte header, hence the
        // room test before reading it.
        if (size32 == 1) {
            if (room < 16)
                return Error{"box " + type_name(type) + " is too short for its 64-bit size"};
            size = TRY(u64());
            header_size = 16;
        } else if (size32 == 0) {
            size = room;
        }
        if (size < header_size)
            return Error{"box " + type_name(type) + " has an invalid size of " + std::to_string(size)};
        // For example, a box claiming 100 bytes at offset 40 of a container ending at 120 has only
        // 80 bytes of room and is rejected.
        if (size > room)
            return Error{"box " + type_name(type) + " of " + std::to_string(size) + " bytes runs past the end of its container"};
        return Box{type, start + header_size, start + size};
    }

    // Version of a full box, after which its flags are skipped.
    Result<std::uint8_t> full_box_version(Box const& box, std::uint64_t needed_v0, std::uint64_t needed_v1)
    {
        if (box.payload_size() < 4)
            return too_short(box);
        std::uint8_t version = TRY(u8());
        TRY(skip(3));
        if (version > 1)
            return Error{"box " + type_name(box.type) + " has unsupported version " + std::to_string(version)};
        if (box.payload_size() - 4 < (version == 1 ? needed_v1 : needed_v0))
            return too_short(box);
        return version;
    }

    Result<void> require(Box const& box, std::uint64_t needed)
    {
        if (box.payload_size() < needed)
            return too_short(box);
        return {};
    }

    Result<std::uint8_t> u8()
    {
        std::uint8_t byte = 0;
        TRY(m_reader.read_exact(&byte, 1));
        return byte;
    }

    Result<std::uint32_t> u32()
    {
        std::uint8_t bytes[4];
        TRY(m_reader.read_exact(bytes, 4));
        return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
    }

    Result<std::uint64_t> u64()
    {
        std::uint64_t high = TRY(u32());
        std::uint64_t low = TRY(u32());
        return high << 32 | low;
    }

    // Only moves the position and reads nothing, so a skip past the end succeeds and the next read
    // reports the end of the file.
    Result<void> skip(std::uint64_t count)
    {
        m_reader.seek(m_reader.position() + count);
        return {};
    }

    void move_to(std::uint64_t position) { m_reader.seek(position); }
    std::uint64_t position() const { return m_reader.position(); }

private:
    static Error too_short(Box const& box) { return Error{"box " + type_name(box.type) + " is too short"}; }

    BufferedFileReader& m_reader;
};

// Time scale and duration as movie and media headers both lay them out.
struct Timing {
    std::uint32_t timescale;
    std::uint64_t duration;
};

// Version 1 widens the two times and the duration to 64 bits: version 0 skips 8 bytes of times and
// reads a 32-bit duration, version 1 skips 16 and reads 64 bits.
Result<Timing> read_timing(BoxWalker& walker, Box const& box)
{
    std::uint8_t version = TRY(walker.full_box_version(box, 16, 28));
    Timing timing{};
    if (version == 1) {
        TRY(walker.skip(16)); // creation and modification times
        timing.timescale = TRY(walker.u32());
        timing.duration = TRY(walker.u64());
    } else {
        TRY(walker.skip(8));
        timing.timescale = TRY(walker.u32());
        timing.duration = TRY(walker.u32());
    }
    return timing;
}

struct TrackBoxes {
    std::optional<std::uint32_t> track_id;
    std::optional<std::string> handler_type;
    std::optional<Timing> media_timing;
    // Set from whichever of stsz or stz2 comes last in the sample table.
    std::optional<std::uint64_t> table_sample_count;
};

// Walks the boxes of a container, calling `visit` on each, which may read from its payload.
template <class Visit>
Result<void> walk_children(BoxWalker& walker, std::uint64_t end, Visit visit)
{
    // Fewer bytes than a box header at the end of a container are padding, not a box.
    while (end - walker.position() >= smallest_box) {
        Box box = TRY(walker.next_box(end));
        TRY(visit(box));
        // Seeking to the box's end lets the walk go on the same way however much of the payload
        // the visitor read, or if it read nothing.
        walker.move_to(box.end);
    }
    return {};
}

Result<void> read_sample_table(BoxWalker& walker, Box const& table, TrackBoxes& track)
{
    return walk_children(walker, table.end, [&](Box const& box) -> Result<void> {
        if (box.type == box_type("stsz")) {
            // The payload after version and flags is the common sample size and then the sample
            // count, 8 bytes in all.
            TRY(walker.full_box_version(box, 8, 8));
            TRY(walker.skip(4)); // the common sample size
            track.table_sample_count = TRY(walker.u32());
        } else if (box.type == box_type("stz2")) {
            TRY(walker.full_box_version(box, 8, 8));
            TRY(walker.skip(4)); // reserved and field size
            track.table_sample_count = TRY(walker.u32());
        }
        return {};
    });
}

Result<void> read_media(BoxWalker& walker, Box const& media, TrackBoxes& track)
{
    return walk_children(walker, media.end, [&](Box const& box) -> Result<void> {
        if (box.type == box_type("mdhd")) {
            track.media_timing = TRY(read_timing(walker, box));
        } else if (box.type == box_type("hdlr")) {
            TRY(walker.full_box_version(box, 8, 8));
            TRY(walker.skip(4)); // pre_defined
            // The handler type is kept as four characters, such as "vide" for a video track.
            track.handler_type = type_name(TRY(walker.u32()));
        } else if (box.type == box_type("minf")) {
            // Of the media information box, only the sample table is read.
            TRY(walk_children(walker, box.end, [&](Box const& inner) -> Result<void> {
                if (inner.type == box_type("stbl"))
                    return read_sample_table(walker, inner, track);
                return {};
            }));
        }
        return {};
    });
}

Result<TrackBoxes> read_track(BoxWalker& walker, Box const& trak)
{
    TrackBoxes track;
    TRY(walk_children(walker, trak.end, [&](Box const& box) -> Result<void> {
        if (box.type == box_type("tkhd")) {
            // Version 1 widens the creation and modification times from 4 to 8 bytes each. That is
            // why 8 or 16 bytes are skipped before the track id, and why 12 or 20 bytes are
            // needed.
            std::uint8_t version = TRY(walker.full_box_version(box, 12, 20));
            TRY(walker.skip(version == 1 ? 16 : 8));
            track.track_id = TRY(walker.u32());
        } else if (box.type == box_type("mdia")) {
            TRY(read_media(walker, box, track));
        }
        return {};
    }));
    return track;
}

struct MovieBoxes {
    std::optional<Timing> movie_timing;
    std::vector<TrackBoxes> tracks;
};

Result<void> read_movie(BoxWalker& walker, Box const& moov, MovieBoxes& movie)
{
    return walk_children(walker, moov.end, [&](Box const& box) -> Result<void> {
        if (box.type == box_type("mvhd"))
            movie.movie_timing = TRY(read_timing(walker, box));
        else if (box.type == box_type("trak"))
            movie.tracks.push_back(TRY(read_track(walker, box)));
        return {};
    });
}

// Clamps at the largest value instead of wrapping: UINT64_MAX - 5 plus 10 gives UINT64_MAX.
std::uint64_t saturating_add(std::uint64_t left, std::uint64_t right) { return right > UINT64_MAX - left ? UINT64_MAX : left + right; }

// Sums the samples of each track's fragment runs.
Result<void> read_fragment(BoxWalker& walker, Box const& moof, std::unordered_map<std::uint32_t, std::uint64_t>& fragment_samples)
{
    // Each track fragment is credited to the track id in its tfhd. The sample counts of all its
    // trun boxes are added together, and fragments of the same track accumulate across moof boxes.
    return walk_children(walker, moof.end, [&](Box const& traf) -> Result<void> {
        if (traf.type != box_type("traf"))
            return {};
        std::optional<std::uint32_t> track_id;
        std::uint64_t samples = 0;
        TRY(walk_children(walker, traf.end, [&](Box const& box) -> Result<void> {
            if (box.type == box_type("tfhd")) {
                TRY(walker.full_box_version(box, 4, 4));
                track_id = TRY(walker.u32());
            } else if (box.type == box_type("trun")) {
                TRY(walker.full_box_version(box, 4, 4));
                // The first field after a trun's version and flags is its sample count.
                samples = saturating_add(samples, TRY(walker.u32()));
            }
            return {};
        }));
        if (!track_id)
            return Error{"track fragment without a track fragment header"};
        // operator[] starts a track's sum at 0 the first time a fragment names it.
        auto& sum = fragment_samples[*track_id];
        sum = saturating_add(sum, samples);
        return {};
    });
}

} // namespace

Result<Mp4Header> read_mp4_header(BufferedFileReader& reader, std::uint64_t length)
{
    BoxWalker walker(reader);
    // The reader may have been left anywhere by earlier use; the walk starts at the file's first
    // byte.
    walker.move_to(0);
    std::optional<MovieBoxes> movie;
    std::unordered_map<std::uint32_t, std::uint64_t> fragment_samples;
    // `length` bounds the top level. Fewer than 8 bytes at the end are ignored as padding.
    TRY(walk_children(walker, length, [&](Box const& box) -> Result<void> {
        if (box.type == box_type("moov")) {
            if (movie)
                return Error{"more than one movie box"};
            movie.emplace();
            TRY(read_movie(walker, box, *movie));
        } else if (box.type == box_type("moof")) {
            TRY(read_fragment(walker, box, fragment_samples));
        }
        return {};
    }));

    if (!movie)
        return Error{"no movie box (moov)"};
    if (!movie->movie_timing)
        return Error{"no movie header box (mvhd)"};
    Mp4Header header{.movie_timescale = movie->movie_timing->timescale, .movie_duration = movie->movie_timing->duration, .tracks = {}};
    // Tracks are numbered from 1, in the order of their trak boxes, for error messages only.
    std::size_t number = 0;
    for (auto const& boxes : movie->tracks) {
        ++number;
        auto missing = [&](std::string_view what) { return Error{"track " + std::to_string(number) + " has no " + std::string(what)}; };
        if (!boxes.track_id)
            return missing("track header box (tkhd)");
        if (!boxes.media_timing)
            return missing("media header box (mdhd)");
        if (!boxes.handler_type)
            return missing("handler box (hdlr)");
        auto fragments = fragment_samples.find(*boxes.track_id);
        // A track needs either fragment counts or a sample table count. When both exist, the
        // fragment total below is used.
        if (fragments == fragment_samples.end() && !boxes.table_sample_count)
            return missing("sample size box (stsz or stz2)");
        header.tracks.push_back(Mp4Track{
            .track_id = *boxes.track_id,
            .handler_type = *boxes.handler_type,
            .media_timescale = boxes.media_timing->timescale,
            .media_duration = boxes.media_timing->duration,
            .sample_count = fragments != fragment_samples.end() ? fragments->second : *boxes.table_sample_count,
        });
    }
    return header;
}

} // namespace reeltwine
