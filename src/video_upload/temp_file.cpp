#include "video_upload/temp_file.h"

#include "common/os_error.h"
#include "common/system_random.h"
#include "common/text_format.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace reeltwine {

namespace {

constexpr char name_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_characters = 6;
// Far more than a crowded folder needs; only a folder that refuses every name gets here.
constexpr int name_attempts = 1 << 16;

std::string random_name()
{
    std::string name = ".tmp";
    std::uint8_t bytes[random_characters];
    for (std::size_t index = 0; index < random_characters;) {
        fill_random(bytes, sizeof bytes);
        for (std::size_t at = 0; at < random_characters && index < random_characters; ++at) {
            if (bytes[at] >= 248) // 248 = 4 * 62: keeps every character equally likely
                continue;
            name.push_back(name_alphabet[bytes[at] % 62]);
            ++index;
        }
    }
    return name;
}

} // namespace

Result<NamedTempFile> NamedTempFile::create()
{
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error)
        return Error{os_error_text(error.value())};
    int last_errno = EEXIST;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        auto path = folder / random_name();
        int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            return NamedTempFile(std::move(path), runtime::UniqueFd(descriptor));
        last_errno = errno;
        if (last_errno != EEXIST && last_errno != EINTR)
            break;
    }
    return Error{os_error_text(last_errno)};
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
        ::unlink(m_path.c_str()); // a failure to delete is ignored
    m_path.clear();
    m_file.reset();
}

Result<runtime::UniqueFd> NamedTempFile::reopen() const
{
    int descriptor = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return Error{os_error_text(errno)};
    return runtime::UniqueFd(descriptor);
}

Result<runtime::UniqueFd> open_for_appending(std::filesystem::path const& path)
{
    int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0)
        return Error{os_error_text(errno)};
    return runtime::UniqueFd(descriptor);
}

std::string path_text(std::filesystem::path const& path)
{
    return lossy_utf8(path.native());
}

} // namespace reeltwine
