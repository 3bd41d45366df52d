/*
 * Tests platform::ZlibZipArchive on archives written once per suite by python3's zipfile and
 * Info-ZIP's zip, and on archives built by hand with zip_fixtures.h. read_every_entry opens an
 * archive and reads every entry into a map from name to content, stopping at the first error. The
 * tests check correct contents, that names are kept as stored, the refusal message for each
 * method, the errors from damaged archives, and runs over truncated and altered archives that must
 * end without reading outside the input.
 */
#include "driver_fixture.h"
#include "zip_fixtures.h"

#include "platform/zip/zlib_zip_reader.h"
#include "softcam_manager/softcam_extract.h"

#include <cstdlib>
#include <map>

namespace reeltwine {
namespace {

using namespace testing;
using platform::ZlibZipArchive;

// Archives written by real tools: python3's zipfile and Info-ZIP's zip, made once per run.
class ZlibZipReader : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Allocated on the heap so it lives across all tests in the suite; TearDownTestSuite
        // deletes it.
        folder = new TempFolder;
        auto const& root = folder->path();
        // zip64.zip forces ZIP64 headers on a tiny entry. Its comment contains end-record
        // signature bytes, so a search from the back for the end record meets a false match first.
        write_text(root / "make.py", R"(import sys, zipfile
root = sys.argv[1]
def make(name, method, entries, **options):
    with zipfile.ZipFile(root + "/" + name, "w", method, **options) as archive:
        for entry, data in entries:
            archive.writestr(entry, data)
big = bytes(range(256)) * 4096
make("stored.zip", zipfile.ZIP_STORED, [("x64/softcam.dll", b"MZ\x00\x1a\r\n"), ("empty.txt", b"")])
make("deflated.zip", zipfile.ZIP_DEFLATED, [("x64/softcam.dll", big), ("notes.txt", b"n" * 1000)])
with zipfile.ZipFile(root + "/zip64.zip", "w", zipfile.ZIP_DEFLATED, allowZip64=True) as archive:
    with archive.open("x64/softcam.dll", "w", force_zip64=True) as entry:
        entry.write(b"sixty-four")
    archive.comment = b"an archive comment with PK\x05\x06 inside"
make("hostile.zip", zipfile.ZIP_DEFLATED, [("..\\x64\\softcam.dll", b"up"), ("C:/softcam.dll", b"root")])
make("bzip2.zip", zipfile.ZIP_BZIP2, [("x64/softcam.dll", b"b" * 100)])
make("lzma.zip", zipfile.ZIP_LZMA, [("x64/softcam.dll", b"l" * 100)])
)");
        std::filesystem::create_directories(root / "tree" / "x86");
        write_text(root / "tree" / "x86" / "softcam.dll", std::string(70000, 'z'));
        write_text(root / "tree" / "readme.txt", "hello");
        // Runs in a POSIX-style shell with python3 and zip on the PATH. -X leaves out extra
        // attributes, and -r stores the x86 folder itself as an "x86/" entry. Reading "-" from the
        // pipe makes an entry named "-".
        std::string const commands =
            "cd '" + root.string() + "' && python3 make.py . && (cd tree && zip -q -r -X ../tool.zip x86 readme.txt)" +
            " && printf 'streamed through a pipe' | zip -q -X streamed.zip -";
        // A failing step gives a nonzero status and fails the suite's set-up, with the command
        // shown.
        ASSERT_EQ(std::system(commands.c_str()), 0) << commands;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static Bytes archive(char const* name) { return bytes_of(read_text(folder->path() / name)); }

    // Every entry by name, or the first error met.
    static Result<std::map<std::string, std::string>> read_every_entry(Bytes const& bytes)
    {
        // TRY returns the error from read_every_entry at once, so a failed archive never yields a
        // partial map.
        auto archive = TRY(ZlibZipArchive::open(bytes));
        std::map<std::string, std::string> entries;
        for (std::size_t index = 0; index < archive.entry_count(); ++index) {
            auto entry = TRY(archive.open_entry(index));
            auto content = TRY(entry.read_all());
            entries[entry.name()] = std::string(content.begin(), content.end());
        }
        return entries;
    }

    static TempFolder* folder;
};

// The out-of-class definition that the static member needs.
TempFolder* ZlibZipReader::folder = nullptr;

TEST_F(ZlibZipReader, ReadsArchivesOfRealTools)
{
    // The same bytes as "big" in the script: 0 to 255 repeated 4096 times, which is 1,048,576
    // bytes.
    std::string big;
    for (int repeat = 0; repeat < 4096; ++repeat)
        for (int value = 0; value < 256; ++value)
            big.push_back(static_cast<char>(value));
    struct Case {
        char const* archive;
        std::map<std::string, std::string> entries;
    };
    // Names come back exactly as stored; the folder entry "x86/" reads as empty content.
    Case const cases[] = {
        {"stored.zip", {{"x64/softcam.dll", std::string("MZ\0\x1a\r\n", 6)}, {"empty.txt", ""}}},
        {"deflated.zip", {{"x64/softcam.dll", big}, {"notes.txt", std::string(1000, 'n')}}},
        {"zip64.zip", {{"x64/softcam.dll", "sixty-four"}}},
        {"tool.zip", {{"x86/", ""}, {"x86/softcam.dll", std::string(70000, 'z')}, {"readme.txt", "hello"}}},
        // Streamed input leaves the sizes out of the local header (a data descriptor follows).
        {"streamed.zip", {{"-", "streamed through a pipe"}}},
        {"hostile.zip", {{"..\\x64\\softcam.dll", "up"}, {"C:/softcam.dll", "root"}}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.archive);
        auto entries = read_every_entry(archive(test.archive));
        ASSERT_TRUE(entries.has_value()) << entries.error().message;
        EXPECT_EQ(*entries, test.entries);
    }
}

TEST_F(ZlibZipReader, HostileNamesAreOnlyMatchedToTheTwoTargets)
{
    // Names are text to match, never paths: both choose the 64-bit target.
    auto const bytes = archive("hostile.zip");
    auto archive = ZlibZipArchive::open(bytes);
    ASSERT_TRUE(archive.has_value());
    for (std::size_t index = 0; index < archive->entry_count(); ++index) {
        auto entry = archive->open_entry(index);
        ASSERT_TRUE(entry.has_value());
        EXPECT_TRUE(entry->name().ends_with("softcam.dll"));
        // Both names are pinned to X64, and neither is resolved as a path.
        EXPECT_EQ(architecture_of_entry(entry->name()), DllArchitecture::X64) << entry->name();
    }
}

TEST_F(ZlibZipReader, RefusesEntriesItCannotUnpackWithTheirMethod)
{
    struct Case {
        char const* what;
        Bytes bytes;
        std::string error;
    };
    // Every archive here opens; only opening entry 0 fails. Bzip2 and Zstandard get messages that
    // name them, LZMA gets the generic message with its method number, and encryption is detected
    // from the flag bit that encrypted_entry sets.
    Case const cases[] = {
        {"bzip2", archive("bzip2.zip"),
         "ZIP entry x64/softcam.dll is compressed with bzip2, which this build cannot unpack"},
        {"Zstandard", raw_zip_archive({zstd_entry("x64/softcam.dll", "zzz")}),
         "ZIP entry x64/softcam.dll is compressed with Zstandard, which this build cannot unpack"},
        {"LZMA", archive("lzma.zip"),
         "ZIP entry x64/softcam.dll uses compression method 14, which is not supported"},
        {"encrypted", raw_zip_archive({encrypted_entry("readme.txt", "secret")}),
         "ZIP entry readme.txt is encrypted, which is not supported"},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        auto archive = ZlibZipArchive::open(test.bytes);
        ASSERT_TRUE(archive.has_value()) << archive.error().message;
        auto entry = archive->open_entry(0);
        ASSERT_TRUE(entry.is_error());
        EXPECT_EQ(entry.error().message, test.error);
    }
}

TEST_F(ZlibZipReader, DamagedArchivesGiveErrors)
{
    auto deflated = archive("deflated.zip");
    auto flipped_data = deflated;
    // The 30 bytes of fixed local header plus the 15-byte name "x64/softcam.dll", with no extra
    // field, reach the start of the data; 20 bytes more lands inside it.
    flipped_data[30 + 15 + 20] ^= 0xff; // inside the first entry's deflated data
    // The CRC is that of "abd" while "abc" is stored, so only the check after reading can notice
    // the mismatch.
    auto stored_crc = raw_zip_archive({RawEntry{"a.txt", 0, bytes_of("abc"), crc_of("abd"), 3}});
    // Declares 4 unpacked bytes for the 3 bytes stored with method 0.
    auto stored_size = raw_zip_archive({RawEntry{"a.txt", 0, bytes_of("abc"), crc_of("abc"), 4}});
    // 300 << 20 is 314,572,800 bytes, above the 268,435,456 bytes of 256 MiB, although only three
    // bytes are present.
    auto huge = raw_zip_archive({RawEntry{"x64/softcam.dll", 0, bytes_of("abc"), crc_of("abc"), 300u << 20}});
    auto too_many = raw_zip_archive({RawEntry{"a.txt", 0, bytes_of("abc"), crc_of("abc"), 3}});
    // The end record is 22 bytes, and the two 16-bit counts start 8 and 10 bytes into it. That
    // puts their low bytes 22 - 8 = 14 and 22 - 10 = 12 bytes from the end, while the directory
    // holds only one entry.
    too_many[too_many.size() - 12] = 9; // entries on this disk and in all, both claim nine
    too_many[too_many.size() - 14] = 9;
    struct Case {
        char const* what;
        Bytes bytes;
        std::string error_start;
    };
    // Only the start of each message is compared. "cut short" drops the last 30 bytes of
    // deflated.zip, which has no comment, and so removes its whole 22-byte end record and part of
    // its directory.
    Case const cases[] = {
        {"empty", {}, "Not a valid ZIP archive: no end of central directory"},
        {"not a ZIP", bytes_of(std::string(5000, 'x')), "Not a valid ZIP archive: no end of central directory"},
        {"cut short", Bytes(deflated.begin(), deflated.end() - 30), "Not a valid ZIP archive"},
        {"flipped deflated byte", flipped_data, "ZIP entry x64/softcam.dll"},
        {"stored CRC", stored_crc, "ZIP entry a.txt fails its CRC check"},
        {"stored size", stored_size, "ZIP entry a.txt has a stored size that does not match"},
        {"declared beyond the limit", huge, "ZIP entry x64/softcam.dll is larger than 256 MiB"},
        {"entry count beyond the directory", too_many, "Not a valid ZIP archive"},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        auto entries = read_every_entry(test.bytes);
        ASSERT_TRUE(entries.is_error());
        EXPECT_TRUE(entries.error().message.starts_with(test.error_start)) << entries.error().message;
    }
}

TEST_F(ZlibZipReader, EveryTruncationAndEveryFlippedByteEndsCleanly)
{
    // The sanitizer builds turn any read outside the bytes into a failure here.
    for (char const* name : {"tool.zip", "zip64.zip", "streamed.zip"}) {
        SCOPED_TRACE(name);
        auto const whole = archive(name);
        // Tries every prefix shorter than the whole archive, starting from empty. The results are
        // discarded because only ending without a fault matters.
        for (std::size_t length = 0; length < whole.size(); ++length)
            (void)read_every_entry(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        // Alters each of the last 400 bytes in turn, or every byte of a shorter archive; for 1000
        // bytes that is offsets 600 to 999. XOR with 0xa5 changes every byte it touches.
        for (std::size_t offset = whole.size() > 400 ? whole.size() - 400 : 0; offset < whole.size(); ++offset) {
            auto damaged = whole;
            damaged[offset] ^= 0xa5;
            (void)read_every_entry(damaged);
        }
    }
}

} // namespace
} // namespace reeltwine
