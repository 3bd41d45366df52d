#pragma once

#include "common/result.h"
#include "runtime/unique_fd.h"

#include <filesystem>
#include <string>

namespace reeltwine {

// A file created new in the system temporary folder under ".tmp" and six random letters
// or digits (no extension), open for reading and writing. Dropping it deletes the file
// and then closes the handle, if it still has one.
class NamedTempFile {
public:
    // Never replaces an existing file: a name that is taken is drawn again.
    static Result<NamedTempFile> create();

    NamedTempFile(NamedTempFile&& other) noexcept;
    NamedTempFile& operator=(NamedTempFile&&) noexcept;
    NamedTempFile(NamedTempFile const&) = delete;
    NamedTempFile& operator=(NamedTempFile const&) = delete;
    ~NamedTempFile();

    std::filesystem::path const& path() const { return m_path; }
    int descriptor() const { return m_file.get(); }

    // Lets go of the handle; the file stays on disk until this is dropped.
    void close_handle() { m_file.reset(); }

    // Another read-write handle on the same file, starting at offset 0.
    Result<runtime::UniqueFd> reopen() const;

private:
    NamedTempFile(std::filesystem::path path, runtime::UniqueFd file) : m_path(std::move(path)), m_file(std::move(file)) {}
    void remove();

    std::filesystem::path m_path;
    runtime::UniqueFd m_file;
};

// A write-only handle on an existing file that appends at its end.
Result<runtime::UniqueFd> open_for_appending(std::filesystem::path const& path);

// A path as UTF-8 text; bytes that are not UTF-8 each become U+FFFD as a sequence.
std::string path_text(std::filesystem::path const& path);

} // namespace reeltwine
