/*
 * Builds ZIP archives in memory for the reader tests. zip_archive has libzip write real archives
 * with stored or deflated entries. raw_zip_archive lays out local headers, a central directory and
 * an end record by hand, so an entry can carry any method, flags, CRC or size, including values
 * that do not match its data. bzip2_entry, zstd_entry and encrypted_entry make such raw entries,
 * and crc_of supplies the CRC that both kinds of archive use.
 */
#pragma once

#include <bzlib.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace reeltwine::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string const& text) { return Bytes(text.begin(), text.end()); }

enum class LibzipMethod { Stored, Deflated };

struct LibzipEntry {
    std::string name;
    std::string content;
    LibzipMethod method = LibzipMethod::Deflated;
};

// A real archive written by libzip.
inline Bytes zip_archive(std::vector<LibzipEntry> const& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source starts empty and receives the archive that libzip writes.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Takes an extra reference. zip_close releases the archive's source, and this reference keeps
    // the buffer alive so it can be read back afterwards.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("libzip could not start an archive");
    for (auto const& entry : entries) {
        // A free flag of 0 means libzip reads the caller's string without owning it. The entries
        // must stay alive until zip_close, and they do because they are the caller's parameter.
        zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("libzip could not add " + entry.name);
        // Compression is set per entry, through the index that zip_file_add returned.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.method == LibzipMethod::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("libzip could not write the archive");
    // After zip_close the buffer holds the whole archive. Seeking to its end gives the length, and
    // the archive is then read from the start in one call.
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    Bytes bytes(static_cast<std::size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

// An entry written byte for byte, for methods libzip does not write here.
struct RawEntry {
    std::string name;
    std::uint16_t method;
    Bytes data; // as stored
    std::uint32_t crc;
    std::uint32_t size; // uncompressed
    std::uint16_t flags = 0;
};

// crc32 seeded with 0 gives the CRC-32 of the unpacked content, which ZIP headers carry.
inline std::uint32_t crc_of(std::string const& content)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<Bytef const*>(content.data()), static_cast<uInt>(content.size())));
}

inline RawEntry bzip2_entry(std::string name, std::string const& content)
{
    // Leaves room for bzip2's worst-case growth: for 100 bytes that is 100 + 1 + 600 = 701. length
    // starts as the buffer size and comes back as the packed size.
    Bytes packed(content.size() + content.size() / 100 + 600);
    auto length = static_cast<unsigned>(packed.size());
    // The content is copied because BZ2_bzBuffToBuffCompress takes a non-const source pointer.
    std::string source = content;
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length, source.data(),
                                 static_cast<unsigned>(source.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2 failed");
    packed.resize(length);
    // CRC and uncompressed size describe the content, not the packed bytes.
    return {std::move(name), 12, std::move(packed), crc_of(content), static_cast<std::uint32_t>(content.size())};
}

inline RawEntry zstd_entry(std::string name, std::string const& content)
{
    // ZSTD_compressBound gives room for any input. The vector is then cut to the bytes actually
    // written at level 3.
    Bytes packed(ZSTD_compressBound(content.size()));
    packed.resize(ZSTD_compress(packed.data(), packed.size(), content.data(), content.size(), 3));
    return {std::move(name), 93, std::move(packed), crc_of(content), static_cast<std::uint32_t>(content.size())};
}

// Marked encrypted (traditional PKWARE) with a made-up 12-byte header: nobody can read it.
inline RawEntry encrypted_entry(std::string name, std::string const& content)
{
    // The method is stored and flag bit 0 is set. The data is the 12-byte header followed by the
    // content, so for "secret" the compressed size written is 18 while the declared size stays 6.
    Bytes data(12, 0x5a);
    data.insert(data.end(), content.begin(), content.end());
    return {std::move(name), 0, std::move(data), crc_of(content), static_cast<std::uint32_t>(content.size()), 1};
}

inline Bytes raw_zip_archive(std::vector<RawEntry> const& entries)
{
    Bytes out, directory;
    // Fields are little-endian, as in ZIP; put32 writes the low 16 bits first.
    auto put16 = [](Bytes& to, std::uint32_t value) {
        to.push_back(static_cast<std::uint8_t>(value));
        to.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    auto put32 = [&](Bytes& to, std::uint32_t value) {
        put16(to, value & 0xffff);
        put16(to, value >> 16);
    };
    for (auto const& entry : entries) {
        // Where this entry's local header starts; the central directory entry records it.
        auto offset = static_cast<std::uint32_t>(out.size());
        // Writes the fields that the local header and the directory entry share, so the two copies
        // always agree.
        auto common = [&](Bytes& to) {
            put16(to, 20); // version needed
            put16(to, entry.flags);
            put16(to, entry.method);
            put16(to, 0);      // time
            put16(to, 0x21);   // date: 1980-01-01
            put32(to, entry.crc);
            // The compressed size is the length of the stored bytes, including any header that
            // encrypted_entry added.
            put32(to, static_cast<std::uint32_t>(entry.data.size()));
            put32(to, entry.size);
            put16(to, static_cast<std::uint32_t>(entry.name.size()));
            put16(to, 0); // extra length
        };
        // The local header is its signature and the shared fields, then the name, then the data,
        // with no data descriptor after it.
        put32(out, 0x04034b50);
        common(out);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), entry.data.begin(), entry.data.end());

        // Directory entries are collected separately and appended after all the data.
        put32(directory, 0x02014b50);
        put16(directory, 20); // version made by
        common(directory);
        put16(directory, 0); // comment length
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    }
    // Example: one entry "a.txt" holding "abc" takes 30 + 5 + 3 = 38 bytes, so the directory
    // starts at 38. The directory entry's 46 + 5 = 51 bytes end at 89, and the 22-byte end record
    // brings the archive to 111.
    auto directory_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    // End record: two zero disk numbers, the entry count twice (on this disk and in all), the
    // directory's size and offset, and an empty comment. All of these are 16- or 32-bit fields
    // written without ZIP64.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

} // namespace reeltwine::testing
