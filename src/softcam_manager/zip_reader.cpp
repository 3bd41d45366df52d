/*
 * Reads ZIP entries from an in-memory archive through libzip. Most compression methods are decoded
 * by the library, but bzip2 and Zstandard entries are read as stored bytes and decoded here.
 * ZipArchive::open wraps the byte span as a libzip source. open_entry records the entry's name,
 * sizes and CRC and picks a decoder. read_all then reads the whole entry in 64 KiB chunks under
 * zip_entry_limit, decodes it when needed, and checks the CRC itself for the entries it decoded.
 */
#include "softcam_manager/zip_reader.h"

#include <bzlib.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <climits>

namespace reeltwine {

namespace {

// ZIP compression method numbers of the two methods read raw and decoded by this file.
constexpr std::uint16_t method_bzip2 = 12;
constexpr std::uint16_t method_zstandard = 93;

// Copies out the message of a standalone zip_error_t and then finalises it, so no failure path has
// to release it separately.
std::string take_error_text(zip_error_t& error)
{
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string archive_error_text(zip* archive) { return zip_error_strerror(zip_get_error(archive)); }

std::string too_large_text(std::string const& name)
{
    return "ZIP entry " + name + " is larger than 256 MiB";
}

// Decodes one bzip2 stream that must produce exactly `size` bytes. The loop keeps calling
// BZ2_bzDecompress while it reports BZ_OK, advancing both offsets by what each call used.
Result<std::vector<std::uint8_t>> decompress_bzip2(std::vector<std::uint8_t>& raw, std::uint64_t size)
{
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return Error{"bzip2 decoder could not start"};
    // One spare byte, so data beyond the declared size shows as an error.
    std::vector<std::uint8_t> out(size + 1);
    std::size_t raw_offset = 0, out_offset = 0;
    int state = BZ_OK;
    while (state == BZ_OK) {
        // The stream counts in unsigned int; feed it in pieces that fit.
        std::size_t raw_left = raw.size() - raw_offset, out_left = out.size() - out_offset;
        stream.next_in = reinterpret_cast<char*>(raw.data() + raw_offset);
        stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(raw_left, UINT_MAX));
        stream.next_out = reinterpret_cast<char*>(out.data() + out_offset);
        stream.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_left, UINT_MAX));
        unsigned in_before = stream.avail_in, out_before = stream.avail_out;
        state = BZ2_bzDecompress(&stream);
        raw_offset += in_before - stream.avail_in;
        out_offset += out_before - stream.avail_out;
        if (state == BZ_OK && in_before == stream.avail_in && out_before == stream.avail_out)
            break; // no progress: truncated input or more output than declared
    }
    BZ2_bzDecompressEnd(&stream);
    // With a declared size of 100, a stream that ends after 99 bytes reaches BZ_STREAM_END and
    // fails the size test below. One that would give 101 fills the spare byte, stalls with BZ_OK
    // and fails here.
    if (state != BZ_STREAM_END)
        return Error{state == BZ_OK ? "bzip2 data does not match the entry size" : "bzip2 data is corrupt"};
    if (out_offset != size)
        return Error{"bzip2 data does not match the entry size"};
    out.resize(out_offset);
    return out;
}

// Decodes a Zstandard frame that must produce exactly `size` bytes. ZSTD_decompressStream returns
// 0 once a frame is fully decoded and flushed, so the loop runs until then and fails if a call
// moves neither buffer.
Result<std::vector<std::uint8_t>> decompress_zstandard(std::vector<std::uint8_t>& raw, std::uint64_t size)
{
    std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context)
        return Error{"Zstandard decoder could not start"};
    std::vector<std::uint8_t> out(size + 1);
    ZSTD_inBuffer input{raw.data(), raw.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    // Any nonzero value enters the loop; afterwards it holds the decoder's return value.
    std::size_t hint = 1;
    while (hint != 0) {
        std::size_t in_before = input.pos, out_before = output.pos;
        hint = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(hint))
            return Error{std::string("Zstandard data is corrupt: ") + ZSTD_getErrorName(hint)};
        if (hint != 0 && input.pos == in_before && output.pos == out_before)
            return Error{"Zstandard data does not match the entry size"};
    }
    // The spare byte in `out` lets a frame that decodes to more than `size` end here with a larger
    // position instead of stalling.
    if (output.pos != size)
        return Error{"Zstandard data does not match the entry size"};
    out.resize(output.pos);
    return out;
}

} // namespace

// zip_discard closes the archive without writing anything back, which suits the read-only open
// below.
void ZipArchive::Close::operator()(zip* archive) const { zip_discard(archive); }
void ZipEntry::Close::operator()(zip_file* file) const { zip_fclose(file); }

Result<ZipArchive> ZipArchive::open(std::span<std::uint8_t const> bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source)
        return Error{take_error_text(error)};
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // When zip_open_from_source fails, the source still belongs to the caller and is freed
        // here. On success the archive holds it.
        zip_source_free(source);
        return Error{take_error_text(error)};
    }
    zip_error_fini(&error);
    return ZipArchive(archive);
}

std::size_t ZipArchive::entry_count() const
{
    return static_cast<std::size_t>(zip_get_num_entries(m_archive.get(), 0));
}

// Records the entry's metadata, then opens it for reading. For bzip2 and Zstandard,
// ZIP_FL_COMPRESSED makes zip_fread return the stored bytes undecoded, and read_all decodes them
// with the matching decoder.
Result<ZipEntry> ZipArchive::open_entry(std::size_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), index, 0, &stat) != 0)
        return Error{archive_error_text(m_archive.get())};
    ZipEntry entry;
    entry.m_name = stat.name ? stat.name : "";
    entry.m_size = stat.size;
    entry.m_compressed_size = stat.comp_size;
    entry.m_crc = stat.crc;
    // Debian's libzip cannot decode Zstandard, so both get their own decoders on the raw bytes.
    zip_flags_t flags = 0;
    if (stat.comp_method == method_bzip2 || stat.comp_method == method_zstandard) {
        entry.m_decoder = stat.comp_method == method_bzip2 ? ZipEntry::Decoder::Bzip2 : ZipEntry::Decoder::Zstandard;
        flags = ZIP_FL_COMPRESSED;
    }
    zip_file* file = zip_fopen_index(m_archive.get(), index, flags);
    if (!file)
        return Error{archive_error_text(m_archive.get())};
    entry.m_file.reset(file);
    return entry;
}

Result<std::vector<std::uint8_t>> ZipEntry::read_all()
{
    bool raw = m_decoder != Decoder::Library;
    // Raw entries are read at their compressed size and the rest at their uncompressed size.
    // m_size is checked in both cases because the decoders allocate m_size + 1 bytes.
    std::uint64_t expected = raw ? m_compressed_size : m_size;
    if (m_size > zip_entry_limit || expected > zip_entry_limit)
        return Error{too_large_text(m_name)};
    std::vector<std::uint8_t> bytes;
    // The reservation uses the declared size. The limit test inside the loop still catches an
    // entry that yields more bytes than it declared.
    bytes.reserve(expected);
    std::uint8_t buffer[65536];
    for (;;) {
        zip_int64_t count = zip_fread(m_file.get(), buffer, sizeof buffer);
        if (count < 0)
            return Error{zip_error_strerror(zip_file_get_error(m_file.get()))};
        if (count == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(count) > zip_entry_limit)
            return Error{too_large_text(m_name)};
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    if (!raw)
        return bytes;

    auto decoded = m_decoder == Decoder::Bzip2 ? decompress_bzip2(bytes, m_size)
                                                : decompress_zstandard(bytes, m_size);
    if (decoded.is_error())
        return decoded;
    // The library checks the CRC of what it decodes; these we check ourselves.
    uLong crc = crc32(0L, decoded->data(), static_cast<uInt>(0));
    for (std::size_t offset = 0; offset < decoded->size();) {
        std::size_t piece = std::min<std::size_t>(decoded->size() - offset, 1u << 30);
        crc = crc32(crc, decoded->data() + offset, static_cast<uInt>(piece));
        offset += piece;
    }
    if (static_cast<std::uint32_t>(crc) != m_crc)
        return Error{"CRC error"};
    return decoded;
}

} // namespace reeltwine
