/*
 * Reads the archives that the build put in an "archives" folder beside the test program, through
 * platform::ZipArchive. Stored and deflated entries must unpack. Bzip2 and Zstandard entries are
 * refused when each entry is opened, not when the archive is opened.
 */
#include "windows_fixture.h"

#include "platform/zip_archive.h"

#include <map>

namespace reeltwine {
namespace {

using namespace testing;

std::vector<std::uint8_t> archive_bytes(char const* name)
{
    std::ifstream file(program_folder() / "archives" / name, std::ios::binary);
    // A missing file yields an empty vector instead of an exception, and open then rejects it.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The archives are written by python3's zipfile at build time.
TEST(WindowsZipArchive, UnpacksStoredAndDeflatedEntriesAndRefusesBzip2AndZstandard)
{
    auto const bytes = archive_bytes("driver.zip");
    auto archive = platform::ZipArchive::open(bytes);
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    std::map<std::string, std::string> entries;
    for (std::size_t index = 0; index < archive->entry_count(); ++index) {
        auto entry = archive->open_entry(index);
        ASSERT_TRUE(entry.has_value()) << entry.error().message;
        auto content = entry->read_all();
        ASSERT_TRUE(content.has_value()) << content.error().message;
        entries[entry->name()] = std::string(content->begin(), content->end());
    }
    // The map compares by name, so the order of entries in the archive does not matter.
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"x64/softcam.dll", std::string(5000, 'd')},
                                                           {"readme.txt", "stored"}}));

    auto const bzip2 = archive_bytes("bzip2.zip");
    auto refused = platform::ZipArchive::open(bzip2);
    ASSERT_TRUE(refused.has_value()) << refused.error().message;
    // The archive itself opened; the refusal names the entry and its method.
    auto entry = refused->open_entry(0);
    ASSERT_TRUE(entry.is_error());
    EXPECT_EQ(entry.error().message, "ZIP entry x64/softcam.dll is compressed with bzip2, which this build cannot unpack");
    auto zstandard = refused->open_entry(1);
    ASSERT_TRUE(zstandard.is_error());
    EXPECT_EQ(zstandard.error().message, "ZIP entry x86/softcam.dll is compressed with Zstandard, which this build cannot unpack");
}

} // namespace
} // namespace reeltwine
