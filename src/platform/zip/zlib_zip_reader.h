#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace reeltwine::platform {

// One entry as the central directory describes it, its data still packed.
class ZlibZipEntry {
public:
    std::string const& name() const { return m_name; }

    // The whole unpacked entry, its size and CRC checked.
    Result<std::vector<std::uint8_t>> read_all() const;

private:
    friend class ZlibZipArchive;
    std::string m_name; // raw bytes of the archive, never used as a path
    std::uint16_t m_method = 0;
    std::span<std::uint8_t const> m_packed;
    std::uint64_t m_size = 0;
    std::uint32_t m_crc = 0;
};

// A ZIP archive read from memory with zlib alone: stored and deflated entries, ZIP64
// sizes. Entries packed with bzip2 or Zstandard, encrypted or of other methods are
// refused when opened. The bytes must outlive the archive and its entries.
class ZlibZipArchive {
public:
    static Result<ZlibZipArchive> open(std::span<std::uint8_t const> bytes);

    std::size_t entry_count() const { return m_entry_count; }

    // Entries by index in central-directory order.
    Result<ZlibZipEntry> open_entry(std::size_t index) const;

private:
    ZlibZipArchive(std::span<std::uint8_t const> bytes, std::vector<std::size_t> record_offsets)
        : m_bytes(bytes), m_record_offsets(std::move(record_offsets)), m_entry_count(m_record_offsets.size())
    {
    }

    std::span<std::uint8_t const> m_bytes;
    std::vector<std::size_t> m_record_offsets; // of each central-directory record
    std::size_t m_entry_count;
};

} // namespace reeltwine::platform
