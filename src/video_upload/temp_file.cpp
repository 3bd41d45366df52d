#include "video_upload/temp_file.h"

#include "common/os_error.h"
#include "common/random_name.h"

#include <utility>

namespace reeltwine {

namespace {

constexpr std::size_t random_characters = 6;
// Far more than a crowded folder needs; only a folder that refuses every name gets here.
constexpr int name_attempts = 1 << 16;

std::string random_name() { return ".tmp" + random_letters_and_digits(random_characters); }

} // namespace

Result<NamedTempFile> NamedTempFile::create()
{
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error)
        return Error{os_error_text(error.value())};
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        auto path = folder / random_name();
        auto created = TRY(files::File::create_new(path, files::Visibility::owner_only));
        if (created)
            return NamedTempFile(std::move(path), std::move(*created));
    }
    return Error{"every name tried in the temporary folder was taken"};
}

NamedTempFile::NamedTempFile(NamedTempFile&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_file(std::move(other.m_file))
{
}

NamedTempFile& NamedTempFile::operator=(NamedTempFile&& other) noexcept
{
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
        m_file = std::move(other.m_file);
    }
    return *this;
}

NamedTempFile::~NamedTempFile() { remove(); }

void NamedTempFile::remove()
{
    // A moved-from file has no path and must not delete what now belongs to another.
    if (!m_path.empty())
        (void)files::remove(m_path); // a failure to delete is ignored
    m_path.clear();
    m_file = files::File();
}

Result<files::File> NamedTempFile::reopen() const { return files::File::open_for_reading_and_writing(m_path); }

} // namespace reeltwine
