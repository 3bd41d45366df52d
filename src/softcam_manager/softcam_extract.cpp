#include "softcam_manager/softcam_extract.h"

#include "common/os_error.h"
#include "common/output.h"
#include "common/text_format.h"
#include "runtime/unique_fd.h"
#include "softcam_manager/softcam_manager.h"
#include "softcam_manager/zip_reader.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace reeltwine {

namespace {

std::string file_error(std::string_view action, std::filesystem::path const& path, int error_number)
{
    return "Failed to " + std::string(action) + " " + reeltwine::quoted(path.string()) + ": " + os_error_text(error_number);
}

// Writes beside the target and renames over it, so a process that has the old library
// mapped never sees it change under it.
Result<void> replace_file(std::filesystem::path const& target, std::span<std::uint8_t const> bytes)
{
    std::string staging = target.string() + ".XXXXXX";
    runtime::UniqueFd file(::mkostemp(staging.data(), O_CLOEXEC));
    if (!file.is_open())
        return Error{file_error("create", target, errno)};
    auto fail = [&](std::string_view action) {
        int error_number = errno;
        ::unlink(staging.c_str());
        return Error{file_error(action, target, error_number)};
    };
    for (std::size_t written = 0; written < bytes.size();) {
        ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail("write");
        written += static_cast<std::size_t>(count);
    }
    if (::fchmod(file.get(), 0644) != 0)
        return fail("write");
    if (::close(file.release()) != 0)
        return fail("write");
    if (::rename(staging.c_str(), target.c_str()) != 0)
        return fail("create");
    return {};
}

Result<std::vector<std::uint8_t>> read_file(std::filesystem::path const& path)
{
    runtime::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open())
        return Error{file_error("read", path, errno)};
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error{file_error("read", path, errno)};
        if (count == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

Result<void> copy_dll(std::filesystem::path const& from, std::filesystem::path const& to)
{
    auto bytes = TRY(read_file(from));
    return replace_file(to, bytes);
}

} // namespace

DllArchitecture architecture_of_entry(std::string_view name)
{
    if (name.find("x64") != std::string_view::npos || name.find("64") != std::string_view::npos)
        return DllArchitecture::X64;
    if (name.find("x86") != std::string_view::npos || name.find("32") != std::string_view::npos)
        return DllArchitecture::X86;
    return DllArchitecture::X64;
}

Result<void> extract_softcam_dlls(std::span<std::uint8_t const> archive_bytes,
                                  std::filesystem::path const& dll_path_x64,
                                  std::filesystem::path const& dll_path_x86)
{
    auto archive = TRY(ZipArchive::open(archive_bytes));
    for (std::size_t index = 0; index < archive.entry_count(); ++index) {
        // Opened before the name is looked at: an unreadable entry ends the extraction.
        auto entry = TRY(archive.open_entry(index));
        if (!entry.name().ends_with("softcam.dll"))
            continue;
        auto const& target =
            architecture_of_entry(entry.name()) == DllArchitecture::X64 ? dll_path_x64 : dll_path_x86;
        print_out("Extracting " + log_text(entry.name()) + " to " + reeltwine::quoted(target.string()));
        auto bytes = TRY(entry.read_all());
        TRY(replace_file(target, bytes));
    }

    bool have_x64 = path_exists(dll_path_x64), have_x86 = path_exists(dll_path_x86);
    if (have_x64 && !have_x86) {
        print_out("Copying x64 DLL to x86 path for compatibility");
        TRY(copy_dll(dll_path_x64, dll_path_x86));
    } else if (have_x86 && !have_x64) {
        print_out("Copying x86 DLL to x64 path for compatibility");
        TRY(copy_dll(dll_path_x86, dll_path_x64));
    }
    return {};
}

} // namespace reeltwine
