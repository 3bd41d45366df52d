#pragma once

#include "common/result.h"
#include "platform/files.h"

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
    files::File& file() { return m_file; }

    // Lets go of the handle; the file stays on disk until this is dropped.
    void close_handle() { m_file = files::File(); }

    // Another read-write handle on the same file, starting at offset 0.
    Result<files::File> reopen() const;

private:
    NamedTempFile(std::filesystem::path path, files::File file) : m_path(std::move(path)), m_file(std::move(file)) {}
    void remove();

    std::filesystem::path m_path;
    files::File m_file;
};

} // namespace reeltwine
