#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace reeltwine::platform {

class ZipEntry;

// A ZIP archive read from memory. The bytes must outlive the archive and its entries.
// libzip on Linux (with bzip2 and Zstandard entries); on Windows our own reader on zlib,
// which refuses bzip2 and Zstandard entries.
class ZipArchive {
public:
    static Result<ZipArchive> open(std::span<std::uint8_t const> bytes);

    std::size_t entry_count() const;

    // Opens the entry for reading; fails, with the reader's text, for one that cannot be
    // read (encrypted, unknown method).
    Result<ZipEntry> open_entry(std::size_t index);

    struct State; // each system's own
    // Defined beside each system's State: the moves and the drop then need it whole nowhere.
    struct DeleteState {
        void operator()(State* state) const noexcept;
    };
    using StatePointer = std::unique_ptr<State, DeleteState>;

private:
    explicit ZipArchive(StatePointer state) : m_state(std::move(state)) {}
    StatePointer m_state;
};

class ZipEntry {
public:
    std::string const& name() const;

    // The whole decompressed entry, its size and CRC checked.
    Result<std::vector<std::uint8_t>> read_all();

    struct State; // each system's own
    // Defined beside each system's State, as the archive's.
    struct DeleteState {
        void operator()(State* state) const noexcept;
    };
    using StatePointer = std::unique_ptr<State, DeleteState>;

private:
    friend class ZipArchive;
    explicit ZipEntry(StatePointer state) : m_state(std::move(state)) {}
    StatePointer m_state;
};

// Entries larger than this are refused rather than unpacked into memory.
inline constexpr std::uint64_t zip_entry_limit = std::uint64_t{256} << 20;

} // namespace reeltwine::platform
