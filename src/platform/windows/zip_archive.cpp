/*
 * Backs ZipArchive and ZipEntry with the zlib-based reader. Each holds a heap-allocated State that
 * wraps a ZlibZipArchive or a ZlibZipEntry, and every call is forwarded to it. Opening an archive
 * or an entry moves the reader's result into a new State, and any error from the reader is
 * returned unchanged through TRY.
 */
#include "platform/zip_archive.h"

#include "platform/zip/zlib_zip_reader.h"

namespace reeltwine::platform {

// Debian has no MinGW build of libzip, bzip2 or Zstandard: our own reader on zlib.
struct ZipArchive::State {
    ZlibZipArchive archive;
};

struct ZipEntry::State {
    ZlibZipEntry entry;
};

// The deleters are defined here, where State is a complete type, so delete can run its destructor.
void ZipArchive::DeleteState::operator()(State* state) const noexcept { delete state; }
void ZipEntry::DeleteState::operator()(State* state) const noexcept { delete state; }

Result<ZipArchive> ZipArchive::open(std::span<std::uint8_t const> bytes)
{
    auto archive = TRY(ZlibZipArchive::open(bytes));
    return ZipArchive(StatePointer(new State{std::move(archive)}));
}

std::size_t ZipArchive::entry_count() const { return m_state->archive.entry_count(); }

Result<ZipEntry> ZipArchive::open_entry(std::size_t index)
{
    auto entry = TRY(m_state->archive.open_entry(index));
    return ZipEntry(ZipEntry::StatePointer(new ZipEntry::State{std::move(entry)}));
}

std::string const& ZipEntry::name() const { return m_state->entry.name(); }

Result<std::vector<std::uint8_t>> ZipEntry::read_all() { return m_state->entry.read_all(); }

} // namespace reeltwine::platform
