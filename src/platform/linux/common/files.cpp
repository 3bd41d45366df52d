/*
 * Implements the file calls on Linux over POSIX descriptors. Paths there are plain bytes, so the
 * path conversions are nearly identities. Every call a signal can interrupt loops on EINTR, and
 * any other failure becomes an Error holding the errno text. Descriptors are opened close-on-exec.
 * Created files ask for mode 0644, except create_new, which asks for 0600 and may widen that
 * afterwards.
 */
#include "platform/files.h"

#include "common/os_error.h"
#include "common/text_format.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace reeltwine::files {

namespace {

// Must run right after the failing call, before anything else can change errno.
Error last_error() { return Error{os_error_text(errno)}; }

// The stored intptr_t is a plain descriptor here, so narrowing it back keeps any value that open
// returned.
int descriptor_of(std::intptr_t handle) { return static_cast<int>(handle); }

Result<int> open_descriptor(std::filesystem::path const& path, int flags, mode_t mode = 0)
{
    for (;;) {
        // O_CLOEXEC is added to every open, so programs started later do not inherit the
        // descriptor.
        int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (descriptor >= 0)
            return descriptor;
        if (errno != EINTR)
            return last_error();
    }
}

} // namespace

// Linux paths are bytes, so the UTF-8 text is taken as it is.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string utf8_from_path(std::filesystem::path const& path) { return lossy_utf8(path.native()); }

std::optional<std::string> exact_utf8_from_path(std::filesystem::path const& path)
{
    // Bytes that are not valid UTF-8 give none, rather than a lossy text.
    if (!is_valid_utf8(path.native()))
        return std::nullopt;
    return path.native();
}

std::string argument_from_path(std::filesystem::path const& path) { return path.native(); }

bool backslash_separates_local_paths() { return false; }

bool same_file_name(std::filesystem::path const& a, std::filesystem::path const& b) { return a.native() == b.native(); }

Result<File> File::open_for_reading(std::filesystem::path const& path)
{
    // O_NONBLOCK lets opening a FIFO return at once instead of waiting for a writer.
    return File(TRY(open_descriptor(path, O_RDONLY | O_NONBLOCK)));
}

Result<File> File::open_for_reading_and_writing(std::filesystem::path const& path)
{
    return File(TRY(open_descriptor(path, O_RDWR)));
}

Result<File> File::open_for_appending(std::filesystem::path const& path)
{
    return File(TRY(open_descriptor(path, O_WRONLY | O_APPEND)));
}

Result<File> File::create_or_truncate(std::filesystem::path const& path)
{
    // The 0644 asked for here is still reduced by the process's creation mask.
    return File(TRY(open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)));
}

Result<File> File::open_or_create(std::filesystem::path const& path)
{
    return File(TRY(open_descriptor(path, O_RDWR | O_CREAT, 0644)));
}

Result<std::optional<File>> File::create_new(std::filesystem::path const& path, Visibility visibility)
{
    int descriptor = -1;
    // O_EXCL makes the name check and the creation one step: an existing name, even a dangling
    // link, gives EEXIST.
    while ((descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) < 0) {
        // A taken name is no error; the caller gets an empty optional and can try another name.
        if (errno == EEXIST)
            return std::optional<File>();
        if (errno != EINTR)
            return last_error();
    }
    // Wrapped before fchmod, so that on failure the descriptor is closed when file goes out of
    // scope.
    File file(descriptor);
    // Set outright, so the creation mask has no say.
    if (visibility == Visibility::readable_by_all && ::fchmod(descriptor, 0644) != 0) {
        // The new file is unlinked before returning, so a failed call leaves the name free.
        auto error = last_error();
        ::unlink(path.c_str());
        return error;
    }
    return std::optional<File>(std::move(file));
}

Result<std::size_t> File::read_some(std::span<std::uint8_t> buffer)
{
    for (;;) {
        ssize_t got = ::read(descriptor_of(m_handle), buffer.data(), buffer.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return last_error();
    }
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer)
{
    // An offset above INT64_MAX cannot be an off_t, so it reads as end of file: 0 bytes.
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return std::size_t{0};
    for (;;) {
        // pread leaves the descriptor's own position where it was.
        ssize_t got = ::pread(descriptor_of(m_handle), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return last_error();
    }
}

Result<void> File::write_all(std::span<std::uint8_t const> bytes, std::size_t& written)
{
    // written starts at zero on each call, so after a failure it tells how many bytes went out.
    written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(descriptor_of(m_handle), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        // A write that moves zero bytes would loop forever, so it ends here as an error.
        if (count == 0)
            return Error{"failed to write whole buffer"};
        written += static_cast<std::size_t>(count);
    }
    return {};
}

Result<std::uint64_t> File::size() const
{
    struct stat attributes {};
    if (::fstat(descriptor_of(m_handle), &attributes) != 0)
        return last_error();
    return static_cast<std::uint64_t>(attributes.st_size);
}

// Linux releases the descriptor even when close reports an error: never retried.
Result<void> File::close_handle(std::intptr_t handle)
{
    if (::close(descriptor_of(handle)) != 0)
        return last_error();
    return {};
}

Result<ExclusiveLock> ExclusiveLock::acquire(File file)
{
    // flock waits until every other holder lets go; a signal restarts the wait.
    while (::flock(descriptor_of(file.m_handle), LOCK_EX) != 0) {
        if (errno != EINTR)
            return last_error();
    }
    return ExclusiveLock(std::move(file));
}

// Closing the descriptor lets go of the lock.
ExclusiveLock::~ExclusiveLock() = default;

Result<void> replace(std::filesystem::path const& from, std::filesystem::path const& to)
{
    // rename replaces an existing target in one step within a file system; across file systems it
    // fails with EXDEV.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return last_error();
    return {};
}

Result<void> remove(std::filesystem::path const& path)
{
    if (::unlink(path.c_str()) != 0)
        return last_error();
    return {};
}

bool exists(std::filesystem::path const& path)
{
    struct stat attributes {};
    // Any stat failure, including permission denied, counts as nothing being there.
    return ::stat(path.c_str(), &attributes) == 0;
}

Result<std::uint64_t> size_of(std::filesystem::path const& path)
{
    struct stat attributes {};
    if (::stat(path.c_str(), &attributes) != 0)
        return last_error();
    return static_cast<std::uint64_t>(attributes.st_size);
}

} // namespace reeltwine::files
