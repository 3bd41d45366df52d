/*
 * Exercises the file layer: conversion of UTF-8 text to and from paths, create-new that tells a
 * taken name apart from an OS error, appends, positional reads, truncation, open-or-create,
 * renaming and deleting files that are still open, and an exclusive lock held across threads. Each
 * test works in its own ScratchFolder. Small helpers write through File and read back through
 * read_whole or read_at, and turn errors into "error: " text so they compare as plain strings.
 */
#include "platform/files.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace reeltwine {
namespace {

using files::File;

std::span<std::uint8_t const> bytes_of(std::string_view text)
{
    return {reinterpret_cast<std::uint8_t const*>(text.data()), text.size()};
}

void write_text(File& file, std::string_view text)
{
    std::size_t written = 0;
    ASSERT_TRUE(file.write_all(bytes_of(text), written).has_value());
    ASSERT_EQ(written, text.size());
}

// create_new returns a nested result: the outer part carries an OS error, and the inner optional
// is empty when the name is already taken, so both layers are asserted before the write.
void write_new(std::filesystem::path const& path, std::string_view text)
{
    auto created = File::create_new(path, files::Visibility::owner_only);
    ASSERT_TRUE(created.has_value()) << created.error().message;
    ASSERT_TRUE(created->has_value()) << "name taken";
    write_text(**created, text);
}

std::string read_text(std::filesystem::path const& path)
{
    auto bytes = files::read_whole(path);
    if (bytes.is_error())
        return "error: " + bytes.error().message;
    return std::string(bytes->begin(), bytes->end());
}

// Reads into a buffer of `count` bytes and then shrinks it to the number actually read, so a read
// at or past the end gives an empty string and not a run of zero bytes.
std::string read_at(File& file, std::uint64_t offset, std::size_t count)
{
    std::string text(count, '\0');
    auto got = file.read_at(offset, {reinterpret_cast<std::uint8_t*>(text.data()), count});
    if (got.is_error())
        return "error: " + got.error().message;
    text.resize(*got);
    return text;
}

TEST(Files, NamesFromUtf8TextAreTheNamesOnDisk)
{
    test::ScratchFolder folder;
    auto const folder_text = files::utf8_from_path(folder.path());
    for (std::string name : {"plain.mp4", "caf\xc3\xa9.mp4", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe5\x8b\x95\xe7\x94\xbb.webm"}) {
        SCOPED_TRACE(name);
        // Each path is built from UTF-8 text, so the test checks that the conversion reaches the
        // same name the directory listing later gives back.
        auto const path = files::path_from_utf8(folder_text + "/" + name);
        write_new(path, "contents of " + name);
        EXPECT_EQ(read_text(path), "contents of " + name);
        EXPECT_TRUE(files::exists(path));
        // The written text is "contents of " (12 bytes) plus the name, so "plain.mp4" gives a size
        // of 21.
        EXPECT_EQ(files::size_of(path).value(), 12 + name.size());
        // What a directory listing shows is the same text again.
        bool listed = false;
        for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
            listed = listed || files::utf8_from_path(entry.path().filename()) == name;
        EXPECT_TRUE(listed);
    }
}

TEST(Files, CreateNewRefusesATakenNameAndLeavesItsFileAlone)
{
    test::ScratchFolder folder;
    auto const path = folder.path() / ".tmpAbc123";
    write_new(path, "first");
    auto again = File::create_new(path, files::Visibility::readable_by_all);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(read_text(path), "first");

    // A missing folder is an error, not a taken name.
    auto nowhere = File::create_new(folder.path() / "missing" / "x", files::Visibility::owner_only);
    ASSERT_TRUE(nowhere.is_error());
    // Either code is accepted: Windows reports a missing folder as 3 (path not found), while POSIX
    // reports ENOENT, which is 2.
    EXPECT_TRUE(nowhere.error().message.ends_with("(os error 3)") || nowhere.error().message.ends_with("(os error 2)"))
        << nowhere.error().message;
}

TEST(Files, OpeningAMissingFileGivesTheSystemsErrorForm)
{
    test::ScratchFolder folder;
    auto missing = File::open_for_reading(folder.path() / "missing.mp4");
    ASSERT_TRUE(missing.is_error());
    // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
    EXPECT_TRUE(missing.error().message.ends_with(" (os error 2)")) << missing.error().message;
    EXPECT_FALSE(files::exists(folder.path() / "missing.mp4"));
    EXPECT_TRUE(files::size_of(folder.path() / "missing.mp4").is_error());
    EXPECT_TRUE(files::read_whole(folder.path() / "missing.mp4").is_error());
    EXPECT_TRUE(files::remove(folder.path() / "missing.mp4").is_error());
}

TEST(Files, WritesAppendReadsAtOffsetsAndTruncationEmpties)
{
    test::ScratchFolder folder;
    auto const path = folder.path() / "data.bin";
    write_new(path, "0123456789");

    // Another writer moved the end after the appender was opened: appends still land at the end.
    auto appender = File::open_for_appending(path);
    ASSERT_TRUE(appender.has_value()) << appender.error().message;
    {
        auto other = File::open_for_reading_and_writing(path);
        ASSERT_TRUE(other.has_value());
        // This handle writes from offset 0 and runs two bytes past the old ten, so the file is 12
        // bytes long before the appender writes.
        write_text(*other, "abcdefghijkl");
    }
    write_text(*appender, "XY");
    EXPECT_EQ(read_text(path), "abcdefghijklXY");

    auto reader = File::open_for_reading(path);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->size().value(), 14u);
    // Reads are cut off at the end: 10 bytes asked from offset 12 of a 14-byte file give only
    // "XY", and offsets at or past 14 give nothing.
    EXPECT_EQ(read_at(*reader, 12, 10), "XY");
    EXPECT_EQ(read_at(*reader, 3, 4), "defg");
    EXPECT_EQ(read_at(*reader, 14, 4), "");
    EXPECT_EQ(read_at(*reader, 1000, 4), "");

    auto truncated = File::create_or_truncate(path);
    ASSERT_TRUE(truncated.has_value());
    EXPECT_TRUE(truncated->close().has_value());
    EXPECT_EQ(read_text(path), "");

    // Kept as it is when there, created when not.
    auto reopened = File::open_or_create(path);
    ASSERT_TRUE(reopened.has_value());
    write_text(*reopened, "kept");
    EXPECT_TRUE(File::open_or_create(path).has_value());
    EXPECT_EQ(read_text(path), "kept");
    EXPECT_TRUE(File::open_or_create(folder.path() / "new.lock").has_value());
    EXPECT_TRUE(files::exists(folder.path() / "new.lock"));
}

TEST(Files, AnOpenFileCanBeRenamedReplacedAndDeleted)
{
    test::ScratchFolder folder;
    auto const original = folder.path() / "clip.mp4";
    auto const moved = folder.path() / "moved.mp4";
    write_new(original, "old contents");
    auto reader = File::open_for_reading(original);
    ASSERT_TRUE(reader.has_value());

    // The reader opened before the move still reads the contents through its handle, so renaming
    // does not cut off a holder.
    auto renamed = files::replace(original, moved);
    ASSERT_TRUE(renamed.has_value()) << renamed.error().message;
    EXPECT_FALSE(files::exists(original));
    EXPECT_EQ(read_at(*reader, 0, 3), "old");
    // Assigning an empty File closes the handle before the replace below, which needs the target
    // to be closed.
    reader = File();

    // Replacing a file that is there (and not open: Windows refuses that), in one step.
    write_new(original, "new contents");
    auto replaced = files::replace(original, moved);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
    EXPECT_EQ(read_text(moved), "new contents");
    EXPECT_FALSE(files::exists(original));

    auto writer = File::open_for_reading_and_writing(moved);
    ASSERT_TRUE(writer.has_value());
    auto removed = files::remove(moved);
    ASSERT_TRUE(removed.has_value()) << removed.error().message;
    // Writing to a deleted file still works; the bytes go nowhere once it is closed.
    write_text(*writer, "late");
    EXPECT_TRUE(writer->close().has_value());
    EXPECT_FALSE(files::exists(moved));
}

TEST(Files, TheLockExcludesASecondHolderUntilDropped)
{
    test::ScratchFolder folder;
    auto const path = folder.path() / ".setup.lock";
    auto first = files::ExclusiveLock::acquire(File::open_or_create(path).release_value());
    ASSERT_TRUE(first.has_value()) << first.error().message;

    std::atomic<bool> second_held = false;
    // The second thread waits in acquire until the first lock is dropped; the 300 ms sleep gives
    // it time to get there, so a second_held that stays false shows exclusion and not a slow
    // start.
    std::thread second([&] {
        auto lock = files::ExclusiveLock::acquire(File::open_or_create(path).release_value());
        second_held = lock.has_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(second_held);
    { auto released = std::move(*first); }
    second.join();
    EXPECT_TRUE(second_held);
}

} // namespace
} // namespace reeltwine
