/*
 * Checks that write_line keeps each line whole when several threads write long lines to one pipe,
 * in both blocking and non-blocking modes. A reader thread drains the pipe while the writers run.
 * Closing the write end after every writer has joined lets the reader reach end of file. Each
 * received line must have full length and a single letter, and the line count must match.
 */
#include "common/output.h"

#include "support/test_pipe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace reeltwine {
namespace {

// Reads the pipe to its end in small pieces, so that writers often find it full.
std::string drain(int descriptor)
{
    std::string text;
    char buffer[1000];
    for (;;) {
        // Returns on end of file and also on a read error, so a failed read shows up as missing or
        // short lines.
        ssize_t size = ::read(descriptor, buffer, sizeof buffer);
        if (size <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(size));
    }
}

TEST(LineOutput, LongLinesOfConcurrentWritersArriveWhole)
{
    for (bool non_blocking : test::pipe_non_blocking_modes) {
        int ends[2];
        ASSERT_TRUE(test::open_test_pipe(ends, non_blocking));
        std::string received;
        std::thread reader([&] { received = drain(ends[0]); });
        constexpr int writers = 6;
        constexpr int lines_each = 4;
        constexpr std::size_t line_length = 70000; // well past what a pipe keeps whole
        std::vector<std::thread> threads;
        for (int writer = 0; writer < writers; ++writer) {
            threads.emplace_back([&, writer] {
                std::string line(line_length, static_cast<char>('a' + writer));
                for (int i = 0; i < lines_each; ++i)
                    write_line(ends[1], line);
            });
        }
        // All writers must finish before the write end closes, or the reader would see end of file
        // too early.
        for (auto& thread : threads)
            thread.join();
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);

        std::istringstream lines(received);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            ASSERT_EQ(line.size(), line_length) << "non-blocking: " << non_blocking;
            // A line that mixed bytes from two writers would contain a second letter.
            ASSERT_EQ(line.find_first_not_of(line.front()), std::string::npos) << "non-blocking: " << non_blocking;
        }
        EXPECT_EQ(count, writers * lines_each) << "non-blocking: " << non_blocking;
    }
}

} // namespace
} // namespace reeltwine
