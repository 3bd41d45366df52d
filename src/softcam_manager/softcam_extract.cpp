/*
 * Writes the driver DLLs found in a ZIP to the two configured paths. Each write goes to a new
 * staging file beside the target, and replace_file then renames that file over the target. When
 * only one architecture is present afterwards, its file is copied to the other path with the same
 * staging-and-replace path. Every failure is reported with the file it concerns.
 */
#include "softcam_manager/softcam_extract.h"

#include "common/output.h"
#include "common/random_name.h"
#include "common/text_format.h"
#include "platform/files.h"
#include "softcam_manager/softcam_manager.h"
#include "softcam_manager/zip_reader.h"

namespace reeltwine {

namespace {

// Enough for any folder; only one that refuses every name gets past it.
constexpr int staging_name_attempts = 1 << 16;

Error file_error(std::string_view action, std::filesystem::path const& path, Error const& error)
{
    return Error{"Failed to " + std::string(action) + " " + reeltwine::quoted(files::utf8_from_path(path)) + ": " + error.message};
}

// A new file beside `target` named after it with six random letters or digits added.
Result<std::pair<std::filesystem::path, files::File>> create_staging_file(std::filesystem::path const& target)
{
    // A name that is already taken only costs one attempt; any other create error ends the search
    // at once.
    for (int attempt = 0; attempt < staging_name_attempts; ++attempt) {
        auto staging = target;
        staging += "." + random_letters_and_digits(6);
        auto created = files::File::create_new(staging, files::Visibility::readable_by_all);
        if (created.is_error())
            return created.release_error();
        // An empty result means the name existed, so another six characters are tried.
        if (*created)
            return std::pair(std::move(staging), std::move(**created));
    }
    return Error{"every staging name tried was taken"};
}

// Writes beside the target and renames over it, so a process that has the old library
// mapped never sees it change under it.
Result<void> replace_file(std::filesystem::path const& target, std::span<std::uint8_t const> bytes)
{
    auto staging = create_staging_file(target);
    if (staging.is_error())
        return file_error("create", target, staging.error());
    auto& [staging_path, file] = *staging;
    // Any failure after creation closes and removes the staging file, so no partial copy stays
    // beside the target; their own errors are ignored in favour of the first one.
    auto fail = [&](std::string_view action, Error const& error) {
        (void)file.close();
        (void)files::remove(staging_path);
        return file_error(action, target, error);
    };
    std::size_t written = 0;
    if (auto wrote = file.write_all(bytes, written); wrote.is_error())
        return fail("write", wrote.error());
    if (auto closed = file.close(); closed.is_error())
        return fail("write", closed.error());
    // The target only changes at this step, after every byte is written and the file is closed.
    if (auto replaced = files::replace(staging_path, target); replaced.is_error())
        return fail("create", replaced.error());
    return {};
}

Result<void> copy_dll(std::filesystem::path const& from, std::filesystem::path const& to)
{
    auto bytes = files::read_whole(from);
    if (bytes.is_error())
        return file_error("read", from, bytes.error());
    return replace_file(to, *bytes);
}

} // namespace

DllArchitecture architecture_of_entry(std::string_view name)
{
    // Any "64" wins over any "32": "win32/x64/softcam.dll" and "bin64/softcam.dll" both pick
    // 64-bit, and "softcam.dll" with neither picks 64-bit as well.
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
        // The name must end in "softcam.dll", so entries like "softcam.dll.txt" are skipped; a
        // folder path in front of it is allowed.
        if (!entry.name().ends_with("softcam.dll"))
            continue;
        auto const& target =
            architecture_of_entry(entry.name()) == DllArchitecture::X64 ? dll_path_x64 : dll_path_x86;
        print_out("Extracting " + log_text(entry.name()) + " to " + reeltwine::quoted(files::utf8_from_path(target)));
        auto bytes = TRY(entry.read_all());
        TRY(replace_file(target, bytes));
    }

    // This checks the paths, not which entries were written, so a DLL left from an earlier install
    // also counts; when both exist or neither does, nothing is copied.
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
