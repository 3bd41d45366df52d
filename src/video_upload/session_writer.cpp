/*
 * Keeps a session's writer only while it holds bytes: flush_and_close drops it, and the next
 * write_all reopens the path for appending. A placeholder has no path and is never reopened.
 */
#include "video_upload/session_writer.h"

#include "platform/files.h"

namespace reeltwine {

SessionWriter SessionWriter::for_file(std::filesystem::path path, files::File file)
{
    return SessionWriter(std::move(path), std::move(file));
}

SessionWriter SessionWriter::for_placeholder(files::File file) { return SessionWriter(std::nullopt, std::move(file)); }

Result<void> SessionWriter::write_all(std::span<std::uint8_t const> bytes)
{
    if (!m_writer) {
        // A closed placeholder takes the bytes and reports success.
        if (!m_path)
            return {};
        m_writer.emplace(TRY(files::File::open_for_appending(*m_path)));
    }
    return m_writer->write_all(bytes);
}

Result<void> SessionWriter::flush_and_close()
{
    if (!m_writer)
        return {};
    TRY(m_writer->flush());
    m_writer.reset();
    return {};
}

} // namespace reeltwine
