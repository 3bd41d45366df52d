/*
 * Drives extract_softcam_dlls on archives built in memory and checks which bytes end up at two
 * fixed DLL paths in a scratch folder, and what the call prints. The fixture's extract wraps each
 * call in a StdoutCapture so the printed lines come back with the outcome. installed reads both
 * paths back. The table-driven tests delete both paths before every case so one case's files never
 * meet the next one's expectations. The cases cover how entry names pick a target, the copy made
 * when only one DLL is found, bzip2 and Zstandard decoding, damaged entries, hostile names, and
 * errors from the archive or the file system.
 */
#include "driver_fixture.h"
#include "zip_fixtures.h"

#include "softcam_manager/softcam_extract.h"

namespace reeltwine {
namespace {

using namespace testing;

class DriverExtraction : public ::testing::Test {
protected:
    struct Run {
        Result<void> outcome;
        std::vector<std::string> lines;
    };
    // The outcome is computed before output.lines() runs, because lines() restores standard output
    // and ends the capture; anything the extraction prints later would be lost.
    Run extract(Bytes const& archive)
    {
        StdoutCapture output;
        auto outcome = extract_softcam_dlls(archive, x64, x86);
        return Run{std::move(outcome), output.lines()};
    }

    // What each DLL path holds afterwards ("" when absent).
    std::pair<std::string, std::string> installed() const
    {
        // A missing file and an empty file both read as "", so an expected "" means nothing usable
        // was written to that path.
        return {path_exists(x64) ? read_text(x64) : "", path_exists(x86) ? read_text(x86) : ""};
    }

    // folder is declared before x64 and x86 because their initialisers call folder.path(), and
    // members are initialised in declaration order.
    TempFolder folder;
    std::filesystem::path x64 = folder.path() / "softcam_x64.dll";
    std::filesystem::path x86 = folder.path() / "softcam_x86.dll";
};

TEST_F(DriverExtraction, EntryNamesChooseTheirTarget)
{
    struct Case {
        std::vector<LibzipEntry> entries;
        std::string x64, x86;
    };
    // Each case gives the entries, then the expected x64 and x86 contents. "amd64softcam.dll"
    // matches while "Softcam.DLL" and "softcam.dll.bak" do not. A name with no architecture marker
    // goes to x64. When only one target is filled, the other gets a copy. With two entries for one
    // target, the later one wins, and it is also copied into the empty x86 path.
    Case const cases[] = {
        {{{"pkg/x64/softcam.dll", "A"}, {"pkg/Win32/softcam.dll", "B"}}, "A", "B"},
        {{{"pkg/x86_64/softcam.dll", "A"}}, "A", "A"}, // "64" is tested before "x86"
        {{{"bin/softcam.dll", "A"}, {"bin/x86/softcam.dll", "B"}}, "A", "B"},
        {{{"32/softcam.dll", "B"}, {"amd64softcam.dll", "A"}}, "A", "B"},
        {{{"Softcam.DLL", "A"}, {"softcam.dll.bak", "B"}, {"notes/readme.txt", "C"}}, "", ""},
        {{{"a/x64/softcam.dll", "first"}, {"b/x64/softcam.dll", "last"}}, "last", "last"},
    };
    for (auto const& test : cases) {
        // A failing case is labelled by its first entry's name.
        SCOPED_TRACE(test.entries.front().name);
        // Removing an absent file returns false rather than throwing, so every case starts with
        // neither path present.
        std::filesystem::remove(x64);
        std::filesystem::remove(x86);
        auto run = extract(zip_archive(test.entries));
        ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().message;
        EXPECT_EQ(installed(), std::make_pair(test.x64, test.x86));
    }
}

TEST_F(DriverExtraction, LoneDllIsCopiedToTheOtherPathWithItsLine)
{
    // A single stored entry with no architecture marker goes to x64 and is then copied to x86, and
    // the copy adds exactly one printed line.
    auto run = extract(zip_archive({{"pkg/softcam.dll", "dll", LibzipMethod::Stored}}));
    ASSERT_TRUE(run.outcome.has_value());
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "Extracting pkg/softcam.dll to \"" + x64.string() + "\"",
                             "Copying x64 DLL to x86 path for compatibility",
                         }));
    EXPECT_EQ(installed(), std::make_pair(std::string("dll"), std::string("dll")));
}

TEST_F(DriverExtraction, DecodesBzip2AndZstandardEntries)
{
    std::string large(200000, '\0');
    // Bytes follow (index * 7919) % 251; for example, index 1 gives 7919 - 31 * 251 = 138. The
    // 200000-byte body therefore holds varied values from 0 to 250 instead of one repeated byte.
    for (std::size_t index = 0; index < large.size(); ++index)
        large[index] = static_cast<char>((index * 7919) % 251);
    auto run = extract(raw_zip_archive({bzip2_entry("x64/softcam.dll", large), zstd_entry("x86/softcam.dll", "zstd dll")}));
    ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().message;
    EXPECT_EQ(installed(), std::make_pair(large, std::string("zstd dll")));
}

TEST_F(DriverExtraction, DamagedOrUnreadableEntriesEndItAndKeepEarlierFiles)
{
    struct Case {
        char const* what;
        std::vector<RawEntry> entries;
        std::string error;
    };
    // Each damaged entry targets x86 and follows a good x64 entry. bad_crc flips the low bit of
    // the stored CRC, short_size declares one byte fewer than the data holds, and garbage keeps
    // the length but fills the data with 0x42.
    auto bad_crc = zstd_entry("x86/softcam.dll", "payload");
    bad_crc.crc ^= 1;
    auto short_size = bzip2_entry("x86/softcam.dll", "payload");
    short_size.size -= 1;
    auto garbage = zstd_entry("x86/softcam.dll", "payload");
    garbage.data.assign(garbage.data.size(), 0x42);
    Case const cases[] = {
        // Opened before its name is looked at, so even a non-matching name stops it.
        {"encrypted", {zstd_entry("x64/softcam.dll", "kept"), encrypted_entry("readme.txt", "secret")}, "No password provided"},
        {"crc", {zstd_entry("x64/softcam.dll", "kept"), bad_crc}, "CRC error"},
        {"size", {zstd_entry("x64/softcam.dll", "kept"), short_size}, "bzip2 data does not match the entry size"},
        {"garbage", {zstd_entry("x64/softcam.dll", "kept"), garbage}, "Zstandard data is corrupt: "},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        std::filesystem::remove(x64);
        std::filesystem::remove(x86);
        auto run = extract(raw_zip_archive(test.entries));
        ASSERT_TRUE(run.outcome.is_error());
        // Messages are matched by their start because the Zstandard message continues with the
        // decoder's own text.
        EXPECT_TRUE(run.outcome.error().message.starts_with(test.error)) << run.outcome.error().message;
        // The x64 file written before the failure is kept, and x86 is neither extracted nor filled
        // with a copy of x64.
        EXPECT_EQ(installed(), std::make_pair(std::string("kept"), std::string()));
    }
}

TEST_F(DriverExtraction, HostileNamesOnlyEverWriteTheTwoPaths)
{
    // The folder sits inside the scratch folder, so the recursive listing below would reveal any
    // file written there.
    auto outside = folder.path() / "outside";
    std::filesystem::create_directories(outside / "deeper");
    std::string long_name(3000, 'n');
    // The climbing name has no marker and goes to x64. The absolute name goes to x86 by its x86
    // marker. The 3000-character name goes to x64 last, so it replaces the climbing one.
    auto run = extract(zip_archive({
        {"../../outside/softcam.dll", "up"},
        {"/tmp/x86softcam.dll", "absolute"},
        {long_name + "/x64/softcam.dll", "long"},
    }));
    ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().message;
    EXPECT_EQ(installed(), std::make_pair(std::string("long"), std::string("absolute")));
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // Sorting puts softcam_x64.dll before softcam_x86.dll ('6' < '8'), which is the order of the
    // expected list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{x64, x86}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/x86softcam.dll"));
}

TEST_F(DriverExtraction, ArchiveAndFileSystemErrorsPassUp)
{
    // Bytes that are not a zip archive end the call with exactly this message.
    auto not_zip = extract(bytes_of("plain text"));
    ASSERT_TRUE(not_zip.outcome.is_error());
    EXPECT_EQ(not_zip.outcome.error().message, "Not a zip archive");

    // An archive with no matching entry still succeeds and writes nothing.
    auto empty = extract(zip_archive({{"readme.txt", "nothing here"}}));
    EXPECT_TRUE(empty.outcome.has_value());
    EXPECT_EQ(installed(), std::make_pair(std::string(), std::string()));

    // The target's folder is missing: nothing is created on the way.
    x64 = folder.path() / "missing" / "softcam_x64.dll";
    // The single entry targets the reassigned x64 path. Its create failure comes back with the
    // quoted path and the system's error text.
    auto unwritable = extract(zip_archive({{"softcam.dll", "dll"}}));
    ASSERT_TRUE(unwritable.outcome.is_error());
    EXPECT_EQ(unwritable.outcome.error().message,
              "Failed to create \"" + x64.string() + "\": No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

} // namespace
} // namespace reeltwine
