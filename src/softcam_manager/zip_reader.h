#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct zip;
struct zip_file;

namespace reeltwine {

class ZipEntry;

// A ZIP archive read from memory. The bytes must outlive the archive and its entries.
class ZipArchive {
public:
    static Result<ZipArchive> open(std::span<std::uint8_t const> bytes);

    std::size_t entry_count() const;

    // Opens the entry for reading; fails, with the reader's text, for one that cannot be
    // read (encrypted, unknown method).
    Result<ZipEntry> open_entry(std::size_t index);

private:
    struct Close {
        void operator()(zip* archive) const;
    };
    explicit ZipArchive(zip* archive) : m_archive(archive) {}
    std::unique_ptr<zip, Close> m_archive;
};

class ZipEntry {
public:
    std::string const& name() const { return m_name; }

    // The whole decompressed entry, its size and CRC checked.
    Result<std::vector<std::uint8_t>> read_all();

private:
    friend class ZipArchive;
    struct Close {
        void operator()(zip_file* file) const;
    };
    enum class Decoder { Library, Bzip2, Zstandard };

    std::string m_name;
    std::unique_ptr<zip_file, Close> m_file;
    Decoder m_decoder = Decoder::Library;
    std::uint64_t m_size = 0;
    std::uint64_t m_compressed_size = 0;
    std::uint32_t m_crc = 0;
};

// Entries larger than this are refused rather than unpacked into memory.
inline constexpr std::uint64_t zip_entry_limit = std::uint64_t{256} << 20;

} // namespace reeltwine
