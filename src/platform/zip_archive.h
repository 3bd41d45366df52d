#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace reeltwine::platform {

class ZipEntry;

// A ZIP archive read from memory. The bytes must outlive the archive and its entries.
// libzip on Linux (with bzip2 and Zstandard entries); on Windows our own reader on zlib,
// which refuses bzip2 and Zstandard entries.
class ZipArchive {
public:
    static Result<ZipArchive> open(std::span<std::uint8_t const> bytes);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    std::size_t entry_count() const;

    // Opens the entry for reading; fails, with the reader's text, for one that cannot be
    // read (encrypted, unknown method).
    Result<ZipEntry> open_entry(std::size_t index);

    struct State; // each system's own
private:
    explicit ZipArchive(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

class ZipEntry {
public:
    ZipEntry(ZipEntry&&) noexcept;
    ZipEntry& operator=(ZipEntry&&) noexcept;
    ~ZipEntry();

    std::string const& name() const;

    // The whole decompressed entry, its size and CRC checked.
    Result<std::vector<std::uint8_t>> read_all();

    struct State; // each system's own
private:
    friend class ZipArchive;
    explicit ZipEntry(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Entries larger than this are refused rather than unpacked into memory.
inline constexpr std::uint64_t zip_entry_limit = std::uint64_t{256} << 20;

} // namespace reeltwine::platform
