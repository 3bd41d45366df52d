/*
 * Reads a ZIP archive held in memory and uses zlib only for deflate and CRC-32. Opening the
 * archive scans backwards from the end for the end-of-central-directory record and follows the
 * ZIP64 locator when a field there is saturated. It then walks the central directory once and
 * notes where each record starts. Opening an entry parses its record, rejects encryption and every
 * method except stored and deflate, and finds the data past the local header. Reading the entry
 * enforces the size limit, copies or inflates the data, and compares its CRC-32 with the record's.
 */
#include "platform/zip/zlib_zip_reader.h"

#include "common/text_format.h"
#include "platform/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace reeltwine::platform {

namespace {

constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t directory_record_signature = 0x02014b50;
constexpr std::uint32_t local_header_signature = 0x04034b50;
// Fixed lengths of each structure, before its variable-length name, extra and comment fields.
constexpr std::size_t end_of_directory_size = 22;
constexpr std::size_t directory_record_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t zip64_extra_tag = 0x0001;

// Compression method numbers from the record; only stored and deflated are unpacked here.
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr std::uint16_t method_bzip2 = 12;
constexpr std::uint16_t method_zstandard = 93;

Error corrupt(std::string_view what) { return Error{"Not a valid ZIP archive: " + std::string(what)}; }

// Little-endian fields read with their bounds checked.
class Cursor {
public:
    Cursor(std::span<std::uint8_t const> bytes, std::size_t offset) : m_bytes(bytes), m_offset(offset) {}

    // Checks the offset first, so an offset already past the end gives false instead of wrapping
    // in the subtraction.
    bool has(std::size_t count) const { return m_offset <= m_bytes.size() && m_bytes.size() - m_offset >= count; }
    std::size_t offset() const { return m_offset; }

    template<typename Unsigned>
    std::optional<Unsigned> read()
    {
        // A short read returns nullopt and leaves the offset where it was; take and skip behave
        // the same way.
        if (!has(sizeof(Unsigned)))
            return std::nullopt;
        Unsigned value = 0;
        for (std::size_t index = 0; index < sizeof(Unsigned); ++index)
            value |= static_cast<Unsigned>(Unsigned{m_bytes[m_offset + index]} << (8 * index));
        m_offset += sizeof(Unsigned);
        return value;
    }

    std::optional<std::span<std::uint8_t const>> take(std::size_t count)
    {
        if (!has(count))
            return std::nullopt;
        auto piece = m_bytes.subspan(m_offset, count);
        m_offset += count;
        return piece;
    }

    // Returns false, with the offset unchanged, when fewer than count bytes remain.
    bool skip(std::size_t count) { return take(count).has_value(); }

private:
    std::span<std::uint8_t const> m_bytes;
    std::size_t m_offset;
};

// Where the central directory starts and how many records it claims; ZlibZipArchive::open checks
// both against the archive's size.
struct DirectoryPlace {
    std::uint64_t entry_count = 0;
    std::uint64_t offset = 0;
};

// The end record is the last thing in the archive, followed by a comment of up to 64 KiB.
std::optional<std::size_t> find_end_of_directory(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() < end_of_directory_size)
        return std::nullopt;
    // The search goes back at most 22 + 65535 bytes from the end, the farthest an end record can
    // sit given a 16-bit comment length. For a 100-byte archive, lowest is 0 and the offsets 78
    // down to 0 are tried.
    std::size_t const lowest = bytes.size() - std::min(bytes.size(), end_of_directory_size + 0xFFFF);
    // Testing before the decrement lets the loop reach lowest, even when it is 0, without unsigned
    // wrap-around.
    for (std::size_t offset = bytes.size() - end_of_directory_size + 1; offset-- > lowest;) {
        Cursor cursor(bytes, offset);
        if (cursor.read<std::uint32_t>() != end_of_directory_signature)
            continue;
        // The offset is never more than the size minus 22, so this skip and the comment-length
        // read below always succeed.
        cursor.skip(16);
        // The comment must reach exactly to the end, or this is a signature inside data.
        if (auto comment = cursor.read<std::uint16_t>(); comment && offset + end_of_directory_size + *comment == bytes.size())
            return offset;
    }
    return std::nullopt;
}

Result<DirectoryPlace> find_directory(std::span<std::uint8_t const> bytes)
{
    auto end = find_end_of_directory(bytes);
    if (!end)
        return corrupt("no end of central directory");
    // Starts past the 4-byte signature. The 16 bytes read below lie within the 22 that
    // find_end_of_directory guaranteed, so none of the reads can fail.
    Cursor cursor(bytes, *end + 4);
    auto disk = cursor.read<std::uint16_t>();
    auto directory_disk = cursor.read<std::uint16_t>();
    auto entries_here = cursor.read<std::uint16_t>();
    auto entries = cursor.read<std::uint16_t>();
    auto size = cursor.read<std::uint32_t>();
    auto offset = cursor.read<std::uint32_t>();
    // Only single-disk archives are accepted: both disk numbers must be zero and this disk must
    // hold every entry.
    if (*disk != 0 || *directory_disk != 0 || *entries_here != *entries)
        return Error{"Split ZIP archives are not supported"};
    DirectoryPlace place{.entry_count = *entries, .offset = *offset};
    // A field at its all-ones maximum means the real value is in the ZIP64 end record; the 32-bit
    // size is used only for this test.
    bool const zip64 = *entries == 0xFFFF || *size == 0xFFFFFFFF || *offset == 0xFFFFFFFF;
    if (!zip64)
        return place;

    // The 20-byte ZIP64 locator sits directly before the end record, so an end record in the first
    // 20 bytes leaves no room for one.
    if (*end < 20)
        return corrupt("no ZIP64 end of central directory");
    Cursor locator(bytes, *end - 20);
    if (locator.read<std::uint32_t>() != zip64_locator_signature)
        return corrupt("no ZIP64 end of central directory");
    // Skips the number of the disk that holds the ZIP64 end record, to reach its 8-byte offset.
    locator.skip(4);
    auto zip64_end = locator.read<std::uint64_t>();
    if (!zip64_end || *zip64_end > bytes.size())
        return corrupt("ZIP64 end of central directory out of range");
    Cursor record(bytes, static_cast<std::size_t>(*zip64_end));
    // Skips the record size, the versions made by and needed, both disk numbers and the entry
    // count on this disk (8+2+2+4+4+8), which leaves the total entry count next.
    if (record.read<std::uint32_t>() != zip64_end_signature || !record.skip(8 + 2 + 2 + 4 + 4 + 8))
        return corrupt("bad ZIP64 end of central directory");
    auto zip64_entries = record.read<std::uint64_t>();
    // Skips the directory size, which is not used, to reach the directory offset.
    record.skip(8);
    auto zip64_offset = record.read<std::uint64_t>();
    if (!zip64_entries || !zip64_offset)
        return corrupt("bad ZIP64 end of central directory");
    // The ZIP64 values replace both of the end record's values, even one that was not saturated.
    return DirectoryPlace{.entry_count = *zip64_entries, .offset = *zip64_offset};
}

// Sizes and offset of one record; the ZIP64 extra field holds those saturated at 0xFFFFFFFF.
struct RecordFields {
    // General-purpose flags; bit 0 marks an encrypted entry.
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    // Length of the entry's data as stored after the local header.
    std::uint64_t packed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_offset = 0;
    std::string name;
};

// Walks the extra field as blocks of a tag, a 16-bit length and the data. Blocks with other tags
// are skipped whole; a ZIP64 block fills each field still at 0xFFFFFFFF.
Result<void> apply_zip64_extra(std::span<std::uint8_t const> extra, RecordFields& fields)
{
    Cursor cursor(extra, 0);
    // Fewer than 4 trailing bytes cannot hold a block header and are ignored.
    while (cursor.has(4)) {
        auto tag = cursor.read<std::uint16_t>();
        auto length = cursor.read<std::uint16_t>();
        auto data = cursor.take(*length);
        if (!data)
            return corrupt("extra field out of range");
        if (*tag != zip64_extra_tag)
            continue;
        // Only the saturated fields are present, in this order.
        Cursor values(*data, 0);
        // The order follows the format. With both size and local_offset saturated, the block holds
        // two 8-byte values: the first goes to size and the second to local_offset.
        for (auto* field : {&fields.size, &fields.packed_size, &fields.local_offset}) {
            if (*field != 0xFFFFFFFF)
                continue;
            auto value = values.read<std::uint64_t>();
            if (!value)
                return corrupt("ZIP64 extra field too short");
            *field = *value;
        }
    }
    return {};
}

// The 46-byte fixed part is checked once up front, so the dereferenced reads inside it cannot
// fail; only the name and extra are bounds-checked separately.
Result<RecordFields> read_record(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    Cursor cursor(bytes, offset);
    if (!cursor.has(directory_record_size) || cursor.read<std::uint32_t>() != directory_record_signature)
        return corrupt("bad central directory record");
    RecordFields fields;
    // Skips the versions made by and needed.
    cursor.skip(4);
    fields.flags = *cursor.read<std::uint16_t>();
    fields.method = *cursor.read<std::uint16_t>();
    // Skips the modification time and date.
    cursor.skip(4);
    fields.crc = *cursor.read<std::uint32_t>();
    fields.packed_size = *cursor.read<std::uint32_t>();
    fields.size = *cursor.read<std::uint32_t>();
    auto name_length = *cursor.read<std::uint16_t>();
    auto extra_length = *cursor.read<std::uint16_t>();
    // Skips the comment length, disk number and internal and external attributes; the comment
    // itself is never read.
    cursor.skip(2 + 2 + 2 + 4);
    fields.local_offset = *cursor.read<std::uint32_t>();
    auto name = cursor.take(name_length);
    auto extra = cursor.take(extra_length);
    if (!name || !extra)
        return corrupt("central directory record out of range");
    // The name's bytes are kept as they are, with no check or conversion of their encoding.
    fields.name.assign(name->begin(), name->end());
    // Runs after the 32-bit values are in place, because it replaces only those at 0xFFFFFFFF.
    TRY(apply_zip64_extra(*extra, fields));
    return fields;
}

// The name, extra and comment lengths start at offset 28, and the caller has already checked the
// fixed part, so these reads cannot fail. A record with a 10-byte name, no extra field and a
// 5-byte comment is 46 + 10 + 0 + 5 = 61 bytes long.
std::size_t record_length(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    Cursor cursor(bytes, offset + 28);
    std::size_t const name = *cursor.read<std::uint16_t>();
    std::size_t const extra = *cursor.read<std::uint16_t>();
    std::size_t const comment = *cursor.read<std::uint16_t>();
    return directory_record_size + name + extra + comment;
}

std::string too_large_text(std::string const& name) { return "ZIP entry " + log_text(name) + " is larger than 256 MiB"; }

// Inflates into a buffer sized from the declared size and succeeds only if the stream ends exactly
// there. Input and output are handed to zlib in pieces of at most UINT_MAX bytes, because its
// counts are uInt.
Result<std::vector<std::uint8_t>> inflate_entry(std::span<std::uint8_t const> packed, std::uint64_t size)
{
    z_stream stream{};
    // Negative window bits: raw deflate data, as ZIP stores it (no zlib header).
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return Error{"The deflate decoder could not start"};
    // One spare byte, so data beyond the declared size shows.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) + 1);
    std::size_t in_offset = 0, out_offset = 0;
    int state = Z_OK;
    // Each pass gives zlib whatever input and output room remain, then advances both offsets by
    // the amounts it used.
    while (state == Z_OK) {
        stream.next_in = const_cast<Bytef*>(packed.data() + in_offset);
        stream.avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size() - in_offset, UINT_MAX));
        stream.next_out = out.data() + out_offset;
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - out_offset, UINT_MAX));
        uInt const in_before = stream.avail_in, out_before = stream.avail_out;
        state = inflate(&stream, Z_NO_FLUSH);
        in_offset += in_before - stream.avail_in;
        out_offset += out_before - stream.avail_out;
        // For example, an entry that declares 10 bytes but whose stream holds 12 fills all 11
        // bytes of the buffer. The next pass then gets Z_BUF_ERROR and never reaches Z_STREAM_END.
        // Truncated input stops the same way once its input runs out.
        if (state == Z_BUF_ERROR || (state == Z_OK && in_before == stream.avail_in && out_before == stream.avail_out))
            break; // no progress: the data ends early or holds more than declared
    }
    // Frees zlib's state on every path before the result is judged.
    inflateEnd(&stream);
    // Z_DATA_ERROR and Z_NEED_DICT count as corrupt data; any other stop is reported below as a
    // size mismatch.
    if (state == Z_DATA_ERROR || state == Z_NEED_DICT)
        return Error{"The deflated data is corrupt"};
    if (state != Z_STREAM_END || out_offset != size)
        return Error{"The deflated data does not match the entry size"};
    // Drops the spare byte.
    out.resize(out_offset);
    return out;
}

// Computes the CRC in pieces of 1 GiB so each length fits zlib's uInt; crc32(0, Z_NULL, 0) gives
// the starting value.
std::uint32_t crc_of(std::span<std::uint8_t const> bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t offset = 0; offset < bytes.size();) {
        std::size_t piece = std::min<std::size_t>(bytes.size() - offset, 1u << 30);
        crc = crc32(crc, bytes.data() + offset, static_cast<uInt>(piece));
        offset += piece;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace

// Checks where the directory sits, then records where each central record begins, checking only
// signatures and lengths; open_entry parses the fields later.
Result<ZlibZipArchive> ZlibZipArchive::open(std::span<std::uint8_t const> bytes)
{
    auto place = TRY(find_directory(bytes));
    // Each record takes at least its fixed part: a count beyond that is a lie.
    if (place.offset > bytes.size() || place.entry_count > (bytes.size() - place.offset) / directory_record_size)
        return corrupt("central directory out of range");
    std::vector<std::size_t> offsets;
    // The check above bounds this reservation. With 4,600 bytes from the directory offset onward,
    // at most 100 records fit (4600 / 46), so a claimed count of 65,535 is refused before anything
    // is allocated.
    offsets.reserve(static_cast<std::size_t>(place.entry_count));
    std::size_t offset = static_cast<std::size_t>(place.offset);
    for (std::uint64_t index = 0; index < place.entry_count; ++index) {
        Cursor cursor(bytes, offset);
        // The fixed part is checked here so that record_length can read its three lengths without
        // checks.
        if (!cursor.has(directory_record_size) || cursor.read<std::uint32_t>() != directory_record_signature)
            return corrupt("bad central directory record");
        offsets.push_back(offset);
        offset += record_length(bytes, offset);
        // A record that runs past the end is refused, even when it is the last one.
        if (offset > bytes.size())
            return corrupt("central directory record out of range");
    }
    return ZlibZipArchive(bytes, std::move(offsets));
}

// Parses the record again on each call, so opening the same index twice gives two separate
// entries.
Result<ZlibZipEntry> ZlibZipArchive::open_entry(std::size_t index) const
{
    if (index >= m_record_offsets.size())
        return Error{"No ZIP entry at index " + std::to_string(index)};
    auto fields = TRY(read_record(m_bytes, m_record_offsets[index]));
    auto const shown = log_text(fields.name);
    // Bit 0 of the flags marks an encrypted entry.
    if (fields.flags & 0x0001)
        return Error{"ZIP entry " + shown + " is encrypted, which is not supported"};
    // Stored and deflated entries pass; bzip2, Zstandard and every other method get an error that
    // names it.
    switch (fields.method) {
    case method_stored:
    case method_deflated:
        break;
    case method_bzip2:
        return Error{"ZIP entry " + shown + " is compressed with bzip2, which this build cannot unpack"};
    case method_zstandard:
        return Error{"ZIP entry " + shown + " is compressed with Zstandard, which this build cannot unpack"};
    default:
        return Error{"ZIP entry " + shown + " uses compression method " + std::to_string(fields.method) +
                     ", which is not supported"};
    }

    // The data follows the local header, whose name and extra lengths may differ from the record's.
    if (fields.local_offset > m_bytes.size())
        return corrupt("local header out of range");
    // The check above allows any offset up to the size; the header's 30-byte fixed part is checked
    // here.
    Cursor local(m_bytes, static_cast<std::size_t>(fields.local_offset));
    if (!local.has(local_header_size) || local.read<std::uint32_t>() != local_header_signature)
        return corrupt("bad local header");
    // Skips the version, flags, method, time, date, CRC and both sizes (22 bytes) to reach the
    // name and extra lengths; those values are taken from the central record instead.
    local.skip(22);
    auto name_length = *local.read<std::uint16_t>();
    auto extra_length = *local.read<std::uint16_t>();
    // The data begins right after the local name and extra field.
    if (!local.skip(std::size_t{name_length} + extra_length))
        return corrupt("local header out of range");
    // The offset is at most the size here, so the subtraction cannot wrap; the packed data must
    // fit between the offset and the end.
    if (fields.packed_size > m_bytes.size() - local.offset())
        return corrupt("entry data out of range");

    ZlibZipEntry entry;
    entry.m_name = std::move(fields.name);
    entry.m_method = fields.method;
    entry.m_packed = m_bytes.subspan(local.offset(), static_cast<std::size_t>(fields.packed_size));
    // The declared size and CRC are checked only when read_all runs.
    entry.m_size = fields.size;
    entry.m_crc = fields.crc;
    return entry;
}

// Refuses a declared size over zip_entry_limit before allocating, then copies or inflates the data
// and compares its CRC-32 with the record's.
Result<std::vector<std::uint8_t>> ZlibZipEntry::read_all() const
{
    if (m_size > zip_entry_limit)
        return Error{too_large_text(m_name)};
    std::vector<std::uint8_t> bytes;
    if (m_method == method_stored) {
        // Stored data is copied as is, so its packed length must equal the declared size.
        if (m_packed.size() != m_size)
            return Error{"ZIP entry " + log_text(m_name) + " has a stored size that does not match"};
        bytes.assign(m_packed.begin(), m_packed.end());
    } else {
        // open_entry lets only stored and deflated entries through, so this branch handles
        // deflate.
        auto inflated = inflate_entry(m_packed, m_size);
        if (inflated.is_error())
            return Error{"ZIP entry " + log_text(m_name) + ": " + inflated.error().message};
        bytes = inflated.release_value();
    }
    // An empty entry passes only with a recorded CRC of 0, the CRC-32 of no bytes.
    if (crc_of(bytes) != m_crc)
        return Error{"ZIP entry " + log_text(m_name) + " fails its CRC check"};
    return bytes;
}

} // namespace reeltwine::platform
