/*
 * Reads entries of a ZIP archive held in memory through libzip. ZipArchive::open wraps the
 * caller's bytes in a libzip source, open_entry stats one entry and opens it, and
 * ZipEntry::read_all reads it whole within zip_entry_limit. Entries stored with bzip2 or Zstandard
 * are opened to yield their compressed bytes, which read_all decodes itself and checks against the
 * stored size and CRC; other methods are left to libzip.
 */
#include "platform/zip_archive.h"

#include <bzlib.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <climits>

namespace reeltwine::platform {

namespace {

constexpr std::uint16_t method_bzip2 = 12;
constexpr std::uint16_t method_zstandard = 93;

// The text is copied before zip_error_fini releases the error's storage.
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

Result<std::vector<std::uint8_t>> decompress_bzip2(std::vector<std::uint8_t>& raw, std::uint64_t size)
{
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return Error{"bzip2 decoder could not start"};
    // One spare byte, so data beyond the declared size shows as an error.
    std::vector<std::uint8_t> out(size + 1);
    std::size_t raw_offset = 0, out_offset = 0;
    int state = BZ_OK;
    // Example: a declared size of 100 leaves room for 101 bytes; output of 101 bytes gives
    // out_offset 101 and a size error, and more than that fills the buffer, so the next round
    // makes no progress and ends with BZ_OK, also a size error.
    while (state == BZ_OK) {
        // The stream counts in unsigned int; feed it in pieces that fit.
        std::size_t raw_left = raw.size() - raw_offset, out_left = out.size() - out_offset;
        stream.next_in = reinterpret_cast<char*>(raw.data() + raw_offset);
        stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(raw_left, UINT_MAX));
        stream.next_out = reinterpret_cast<char*>(out.data() + out_offset);
        stream.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_left, UINT_MAX));
        unsigned in_before = stream.avail_in, out_before = stream.avail_out;
        state = BZ2_bzDecompress(&stream);
        // Offsets advance by what the call consumed and produced, so input or output beyond
        // UINT_MAX is handled over several rounds.
        raw_offset += in_before - stream.avail_in;
        out_offset += out_before - stream.avail_out;
        if (state == BZ_OK && in_before == stream.avail_in && out_before == stream.avail_out)
            break; // no progress: truncated input or more output than declared
    }
    // Ended before any return, so the decoder's memory is released whether or not decoding
    // succeeded.
    BZ2_bzDecompressEnd(&stream);
    if (state != BZ_STREAM_END)
        return Error{state == BZ_OK ? "bzip2 data does not match the entry size" : "bzip2 data is corrupt"};
    if (out_offset != size)
        return Error{"bzip2 data does not match the entry size"};
    out.resize(out_offset);
    return out;
}

Result<std::vector<std::uint8_t>> decompress_zstandard(std::vector<std::uint8_t>& raw, std::uint64_t size)
{
    std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context)
        return Error{"Zstandard decoder could not start"};
    // As with bzip2, one spare byte turns output beyond size into a size error.
    std::vector<std::uint8_t> out(size + 1);
    ZSTD_inBuffer input{raw.data(), raw.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    std::size_t hint = 1;
    // A hint of 0 means a frame has been fully decoded and flushed; a call that moves neither
    // buffer means the input ran out or the output is full.
    while (hint != 0) {
        std::size_t in_before = input.pos, out_before = output.pos;
        hint = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(hint))
            return Error{std::string("Zstandard data is corrupt: ") + ZSTD_getErrorName(hint)};
        if (hint != 0 && input.pos == in_before && output.pos == out_before)
            return Error{"Zstandard data does not match the entry size"};
    }
    if (output.pos != size)
        return Error{"Zstandard data does not match the entry size"};
    out.resize(output.pos);
    return out;
}

} // namespace

struct ZipArchive::State {
    struct Close {
        // zip_discard closes the archive without writing anything back, which suits a read-only
        // open.
        void operator()(zip* archive) const { zip_discard(archive); }
    };
    std::unique_ptr<zip, Close> archive;
};

struct ZipEntry::State {
    struct Close {
        void operator()(zip_file* file) const { zip_fclose(file); }
    };
    // Library means libzip decodes; Bzip2 and Zstandard mean the file yields compressed bytes for
    // read_all to decode.
    enum class Decoder { Library, Bzip2, Zstandard };

    std::string name;
    std::unique_ptr<zip_file, Close> file;
    Decoder decoder = Decoder::Library;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
};

void ZipArchive::DeleteState::operator()(State* state) const noexcept { delete state; }
void ZipEntry::DeleteState::operator()(State* state) const noexcept { delete state; }

Result<ZipArchive> ZipArchive::open(std::span<std::uint8_t const> bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The buffer is not freed by libzip (last flag 0) and must stay valid for the source's
    // lifetime, so the caller's bytes must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source)
        return Error{take_error_text(error)};
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A source that failed to open is still the caller's to free; once zip_open_from_source
        // succeeds the archive owns it.
        zip_source_free(source);
        return Error{take_error_text(error)};
    }
    zip_error_fini(&error);
    StatePointer state(new State);
    state->archive.reset(archive);
    return ZipArchive(std::move(state));
}

std::size_t ZipArchive::entry_count() const
{
    return static_cast<std::size_t>(zip_get_num_entries(m_state->archive.get(), 0));
}

Result<ZipEntry> ZipArchive::open_entry(std::size_t index)
{
    zip* archive = m_state->archive.get();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        return Error{archive_error_text(archive)};
    ZipEntry::StatePointer entry(new ZipEntry::State);
    entry->name = stat.name ? stat.name : "";
    entry->size = stat.size;
    entry->compressed_size = stat.comp_size;
    entry->crc = stat.crc;
    // Debian's libzip cannot decode Zstandard, so both get their own decoders on the raw bytes.
    zip_flags_t flags = 0;
    if (stat.comp_method == method_bzip2 || stat.comp_method == method_zstandard) {
        entry->decoder = stat.comp_method == method_bzip2 ? ZipEntry::State::Decoder::Bzip2
                                                          : ZipEntry::State::Decoder::Zstandard;
        // ZIP_FL_COMPRESSED makes zip_fread return the stored compressed bytes unchanged.
        flags = ZIP_FL_COMPRESSED;
    }
    zip_file* file = zip_fopen_index(archive, index, flags);
    if (!file)
        return Error{archive_error_text(archive)};
    entry->file.reset(file);
    return ZipEntry(std::move(entry));
}

std::string const& ZipEntry::name() const { return m_state->name; }

Result<std::vector<std::uint8_t>> ZipEntry::read_all()
{
    auto& entry = *m_state;
    bool raw = entry.decoder != State::Decoder::Library;
    // In raw mode the bytes read are the compressed ones, so compressed_size sizes the read; the
    // decoded size is checked against the limit in both modes.
    std::uint64_t expected = raw ? entry.compressed_size : entry.size;
    if (entry.size > zip_entry_limit || expected > zip_entry_limit)
        return Error{too_large_text(entry.name)};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(expected);
    std::uint8_t buffer[65536];
    for (;;) {
        zip_int64_t count = zip_fread(entry.file.get(), buffer, sizeof buffer);
        if (count < 0)
            return Error{zip_error_strerror(zip_file_get_error(entry.file.get()))};
        if (count == 0)
            break;
        // The limit is checked again while reading, so an entry whose stored sizes understate its
        // data still stops at zip_entry_limit.
        if (bytes.size() + static_cast<std::size_t>(count) > zip_entry_limit)
            return Error{too_large_text(entry.name)};
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    if (!raw)
        return bytes;

    auto decoded = entry.decoder == State::Decoder::Bzip2 ? decompress_bzip2(bytes, entry.size)
                                                           : decompress_zstandard(bytes, entry.size);
    if (decoded.is_error())
        return decoded;
    // The library checks the CRC of what it decodes; these we check ourselves.
    uLong crc = crc32(0L, decoded->data(), static_cast<uInt>(0));
    for (std::size_t offset = 0; offset < decoded->size();) {
        // Fed in pieces of at most 1 GiB because crc32 takes its length as uInt.
        std::size_t piece = std::min<std::size_t>(decoded->size() - offset, 1u << 30);
        crc = crc32(crc, decoded->data() + offset, static_cast<uInt>(piece));
        offset += piece;
    }
    if (static_cast<std::uint32_t>(crc) != entry.crc)
        return Error{"CRC error"};
    return decoded;
}

} // namespace reeltwine::platform
