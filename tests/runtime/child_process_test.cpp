/*
 * Spawns the project's test child with step arguments and checks what comes back through its pipes
 * and exit status, for both ChildProcess and run_and_capture. piped sets the stdin and stdout
 * modes on a copy of the options. output_of reads standard output to its end before it waits, and
 * echo_through_copy writes and reads at once through a detached writer. run_task drives each
 * coroutine to its end from the synchronous tests. Children that get killed are first seen running
 * through their standard error, and ProcessWatch tracks their exit and reaping apart from the
 * ChildProcess that owns them.
 */
#include "runtime/child_process.h"
#include "child_process_test_helpers.h"
#include "common/os_error.h"
#include "process_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace reeltwine::runtime {
namespace {

using testing::read_to_end;
using testing::run_task;
using testing::test_child;
using testing::write_and_close;

ChildOptions piped(ChildOptions options, Stdio input, Stdio output)
{
    options.stdin_mode = input;
    options.stdout_mode = output;
    return options;
}

// More than a pipe holds, so writing and reading must overlap.
Task<Result<std::string>> echo_through_copy(std::string text)
{
    auto spawned = ChildProcess::spawn(piped(test_child({"copy"}), Stdio::Piped, Stdio::Piped));
    auto child = CO_TRY(std::move(spawned));
    auto written = std::make_shared<std::optional<Result<void>>>();
    // The writer runs as its own task so this coroutine can drain stdout meanwhile; writing all of
    // the text first would stall once the child blocks on a full output pipe and stops reading its
    // input.
    spawn_detached([written, writer = std::move(*child.take_stdin()),
                    text = std::move(text)]() mutable -> Task<void> {
        auto result = co_await write_and_close(std::move(writer), std::move(text));
        written->emplace(std::move(result));
    });
    // The wait comes after the read, so a child blocked on a full output pipe is never waited on
    // before it is drained.
    auto echoed = co_await read_to_end(std::move(*child.take_stdout()));
    auto status = co_await child.wait();
    if (!status || !status->success())
        co_return Error{"copy failed"};
    co_return echoed;
}

Result<std::string> output_of(std::vector<std::string> steps)
{
    auto child = ChildProcess::spawn(piped(test_child(std::move(steps)), Stdio::Null, Stdio::Piped));
    if (!child)
        return child.release_error();
    // Output is read to its end before waiting, because a child that writes more than the pipe
    // holds would block and the wait would never return.
    auto output = run_task(read_to_end(std::move(*child->take_stdout())));
    auto status = run_task(child->wait());
    if (!status || !status->success())
        return Error{"the child failed"};
    return output;
}

TEST(ChildProcess, EchoesThroughACopyToTheEndOfOutput)
{
    std::string text;
    for (int line = 0; line < 40000; ++line)
        text += "line " + std::to_string(line) + "\r\n\x1a";
    auto echoed = run_task(echo_through_copy(text));
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ(*echoed, text);
}

// No text-mode translation anywhere: LF stays LF, CR LF stays CR LF, 0x1A ends nothing.
TEST(ChildProcess, BinaryOutputArrivesUnchanged)
{
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte)
        every_byte += static_cast<char>(byte);
    // The literal is split after \x1a because a hex escape takes every hex digit that follows, so
    // \x1ad would be one character. The child writes bytes 0 to 255, then the text, then 0 to 255
    // again.
    auto output = output_of({"all-bytes", "out:a\r\nb\nc\x1a" "d", "all-bytes"});
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(*output, every_byte + "a\r\nb\nc\x1a" "d" + every_byte);
}

TEST(ChildProcess, ArgumentsArriveWhole)
{
    // The cases cover an empty argument, blanks, a tab, quotes, trailing backslashes, runs of
    // backslashes before a quote, bytes above 0x7F and a leading dash, and each must come back
    // byte for byte.
    std::vector<std::string> const arguments = {
        "plain",
        "",
        "two words",
        "tab\there",
        "say \"hi\"",
        "\"",
        "trailing backslash\\",
        "C:\\folder with blank\\",
        "\\\\server\\share\\\\",
        "backslashes before a quote \\\\\"",
        "\\\"",
        "video=Camera \"One\" \\",
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
        "-i",
    };
    std::vector<std::string> steps = {"args"};
    steps.insert(steps.end(), arguments.begin(), arguments.end());
    auto output = output_of(steps);
    ASSERT_TRUE(output) << output.error().message;
    std::vector<std::string> received;
    // The args step ends each argument with a NUL, so splitting at every NUL gives them back in
    // order. The empty argument shows up as two NULs in a row, and any bytes after the last NUL
    // are dropped.
    for (std::size_t start = 0, end; (end = output->find('\0', start)) != std::string::npos; start = end + 1)
        received.push_back(output->substr(start, end - start));
    EXPECT_EQ(received, arguments);
}

// A reader that looks up between short waits: every time out in between loses nothing.
TEST(ChildProcess, WaitingForOutputWithATimeLimitLosesNoBytes)
{
    // The two 200 ms sleeps leave gaps in the output far longer than the 10 ms readiness waits
    // below.
    auto child = ChildProcess::spawn(
        piped(test_child({"sleep:200", "out:hello", "sleep:200", "out:world"}), Stdio::Null, Stdio::Piped));
    ASSERT_TRUE(child);
    struct Seen {
        std::string text;
        int timeouts = 0;
    };
    auto seen = run_task([](PipeReader output) -> Task<Seen> {
        Seen seen;
        std::vector<std::uint8_t> buffer(64);
        for (;;) {
            if (!co_await output.wait_readable(std::chrono::milliseconds(10))) {
                ++seen.timeouts;
                continue;
            }
            auto read = co_await output.read_some(buffer);
            // A read error or a zero-byte read, which marks the end of output, ends the loop with
            // what was gathered.
            if (!read || *read == 0)
                co_return seen;
            seen.text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read));
        }
    }(std::move(*child->take_stdout())));
    EXPECT_EQ(seen.text, "helloworld");
    EXPECT_GT(seen.timeouts, 1) << "the waits ran out between the writes";
    EXPECT_TRUE(run_task(child->wait()));
}

// A child that writes and ends at once: its bytes are in the pipe, not lost with it. Read
// as the stream reads ffmpeg (short waits for readiness between reads), and also only
// after the child has ended, when all of it fits in the pipe.
TEST(ChildProcess, OutputOfAChildThatEndsRightAfterWritingIsAllRead)
{
    struct Case {
        std::size_t size;
        bool read_after_the_end;
    };
    // Reading after the end is tried only with sizes the pipe can hold, because a child blocked on
    // a full pipe would never end. (24u << 20) + 5 is 25165829 bytes: 768 full 32768-byte buffers
    // plus a 5-byte tail.
    Case const cases[] = {{1, true}, {60000, true}, {1, false}, {300000, false}, {(24u << 20) + 5, false}};
    for (auto const& [size, read_after_the_end] : cases) {
        SCOPED_TRACE(std::to_string(size) + (read_after_the_end ? " read after the end" : " read as it comes"));
        auto child = ChildProcess::spawn(
            piped(test_child({"fill-out:" + std::to_string(size), "exit:0"}), Stdio::Null, Stdio::Piped));
        ASSERT_TRUE(child) << child.error().message;
        if (read_after_the_end) {
            auto status = run_task(child->wait());
            ASSERT_TRUE(status && status->success());
        }
        auto read = run_task([](PipeReader output) -> Task<Result<std::size_t>> {
            std::size_t total = 0;
            std::vector<std::uint8_t> buffer(32768);
            for (;;) {
                if (!co_await output.wait_readable(std::chrono::milliseconds(50)))
                    continue;
                auto got = co_await output.read_some(buffer);
                auto some = CO_TRY(std::move(got));
                if (some == 0)
                    co_return total;
                // fill-out writes only 'o' bytes, so any other byte means the data came through
                // wrong.
                if (std::any_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(some),
                                [](std::uint8_t byte) { return byte != 'o'; }))
                    co_return Error{"a byte other than the child's"};
                total += some;
            }
        }(std::move(*child->take_stdout())));
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, size);
        EXPECT_TRUE(run_task(child->wait()));
    }
}

TEST(ChildProcess, ReportsExitCodesTheSameOnEveryWait)
{
    // 0 is success, 3 is an ordinary failure, and 255 is the highest code an 8-bit POSIX exit
    // status keeps.
    for (int code : {0, 3, 255}) {
        SCOPED_TRACE(code);
        auto child = ChildProcess::spawn(test_child({"exit:" + std::to_string(code)}));
        ASSERT_TRUE(child);
        auto status = run_task(child->wait());
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, code);
        EXPECT_EQ(status->signal, std::nullopt);
        EXPECT_EQ(status->success(), code == 0);
        // The first wait has already reaped the child, yet the second call must still report the
        // same code.
        auto again = run_task(child->wait());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->code, code) << "a second wait gives the same status";
    }
}

// A recording ffmpeg ends its file and exits on "q"; the input stays open meanwhile, so
// the end of input is not what ends it.
TEST(ChildProcess, QOnStandardInputEndsAChildThatWaitsForIt)
{
    // The step after wait-q writes "never", but only "recording" is expected, so the child must
    // have ended at the q.
    auto child = ChildProcess::spawn(piped(test_child({"out:recording", "wait-q", "out:never"}), Stdio::Piped, Stdio::Piped));
    ASSERT_TRUE(child);
    auto input = std::move(*child->take_stdin());
    auto output = std::move(*child->take_stdout());
    // The q is written but the input is not closed; input lives until the test ends, so an exit
    // now cannot come from end of input.
    auto sent = run_task([](PipeWriter& input) -> Task<Result<void>> {
        std::uint8_t const quit[] = {'q'};
        co_return co_await input.write_all(quit);
    }(input));
    ASSERT_TRUE(sent) << sent.error().message;
    auto status = run_task(child->wait());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0) << "ended by the q, not by the end of its input";
    auto text = run_task(read_to_end(std::move(output)));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "recording");
}

TEST(ChildProcess, MissingProgramGivesTheSystemsErrorText)
{
    auto no_file = os_error_text(2); // ENOENT, ERROR_FILE_NOT_FOUND
    auto beside_the_child = testing::test_child_folder() + "/no-such-program";
    // There are three ways to miss: a bare name looked up on PATH, a full path with the default
    // lookup, and the same path with ExactPath. Each must fail at spawn with the system's
    // missing-file text, and run_and_capture must fail the same way.
    std::vector<ChildOptions> const missing = {
        {.program = "reeltwine-no-such-program"},
        {.program = beside_the_child},
        {.program = beside_the_child, .lookup = ProgramLookup::ExactPath},
    };
    for (auto const& options : missing) {
        SCOPED_TRACE(options.program);
        auto child = ChildProcess::spawn(options);
        ASSERT_TRUE(child.is_error());
        EXPECT_EQ(child.error().message, no_file);
        auto captured = run_and_capture(options);
        ASSERT_TRUE(captured.is_error());
        EXPECT_EQ(captured.error().message, no_file);
    }
}

// A bare name is looked up on PATH only (on Windows with ".exe" added), and never with ExactPath.
TEST(ChildProcess, ProgramsAreLookedUpOnPathUnlessTheExactPathIsAsked)
{
    testing::ScopedPath path(testing::test_child_folder());
    auto found = ChildProcess::spawn({.program = "reeltwine_test_child", .arguments = {"exit:5"}});
    ASSERT_TRUE(found) << found.error().message;
    auto status = run_task(found->wait());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 5);
    // The same bare name with ExactPath is not searched for on PATH, so it fails with the
    // missing-file text.
    auto exact = ChildProcess::spawn({.program = "reeltwine_test_child", .lookup = ProgramLookup::ExactPath});
    ASSERT_TRUE(exact.is_error());
    EXPECT_EQ(exact.error().message, os_error_text(2));
}

TEST(ChildProcess, WritingToAnExitedReaderIsAnErrorNotADeadProcess)
{
    auto child = ChildProcess::spawn(piped(test_child({"exit:0"}), Stdio::Piped, Stdio::Inherit));
    ASSERT_TRUE(child);
    auto input = child->take_stdin();
    // The child is reaped before the write, so the pipe has no reader. 1 << 20 is 1048576 bytes,
    // more than the pipe buffers, so the write cannot succeed just by filling it.
    ASSERT_TRUE(run_task(child->wait()));
    auto written = run_task(write_and_close(std::move(*input), std::string(1 << 20, 'x')));
    ASSERT_TRUE(written.is_error());
    EXPECT_NE(written.error().message.find(" (os error "), std::string::npos) << written.error().message;
}

TEST(ChildProcess, StreamsAreOnlyThereWhenPipedAndOnlyOnce)
{
    // Only stdout is Piped here. stdin keeps the mode test_child gives it and stderr is Null, and
    // neither of them yields a stream.
    auto options = test_child({"exit:0"});
    options.stdout_mode = Stdio::Piped;
    options.stderr_mode = Stdio::Null;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->take_stdin());
    EXPECT_FALSE(child->take_stderr());
    EXPECT_TRUE(child->take_stdout());
    EXPECT_FALSE(child->take_stdout());
    EXPECT_TRUE(run_task(child->wait()));
}

TEST(ChildProcess, DroppingAnUnreapedChildKillsAndReapsIt)
{
    auto child = ChildProcess::spawn(testing::running_sleeper());
    ASSERT_TRUE(child);
    ASSERT_TRUE(run_task(testing::until_running(*child)));
    testing::ProcessWatch watch(child->pid());
    ASSERT_TRUE(watch.is_watching());
    EXPECT_FALSE(watch.exited_within(0));
    { auto dropped = std::move(*child); }
    // The moved-to local was destroyed at its closing brace, so a zero-wait check shows that its
    // destructor both killed and reaped the child before it returned. The moved-from object left
    // in child did nothing.
    EXPECT_TRUE(watch.exited_within(0));
    EXPECT_TRUE(watch.is_reaped());
}

TEST(ChildProcess, MovedFromChildRefusesToWaitAndReapsNobody)
{
    auto moved = ChildProcess::spawn(testing::running_sleeper());
    ASSERT_TRUE(moved);
    ASSERT_TRUE(run_task(testing::until_running(*moved)));
    ChildProcess owner = std::move(*moved);
    // Another owner's child that has already exited: a wait on any child would reap it.
    auto other = ChildProcess::spawn(test_child({"exit:7"}));
    ASSERT_TRUE(other);
    testing::ProcessWatch watch(other->pid());
    ASSERT_TRUE(watch.exited_within(30000));

    // moved was emptied by the move into owner, so its wait must fail without reaping any process,
    // including the already exited other.
    auto refused = run_task(moved->wait());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message, "no child process to wait for");
    auto status = run_task(other->wait());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->code, 7);
    EXPECT_TRUE(owner.kill());
}

TEST(ChildProcess, KillEndsTheChildAndLeavesAReapedOneAlone)
{
    auto child = ChildProcess::spawn(testing::running_sleeper());
    ASSERT_TRUE(child);
    ASSERT_TRUE(run_task(testing::until_running(*child)));
    ASSERT_TRUE(child->kill());
    auto status = run_task(child->wait());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, testing::killed_status().code);
    EXPECT_EQ(status->signal, testing::killed_status().signal);
    // A kill on a reaped child still reports success rather than acting on a pid that no longer
    // belongs to it.
    EXPECT_TRUE(child->kill()) << "a reaped child is left alone";
}

TEST(RunAndCapture, ReadsBothStreamsToTheEndWithoutDeadlock)
{
    // Each stream gets more than a pipe holds, stderr first, so a sequential reader blocks.
    auto captured = run_and_capture(test_child({"fill-err:300000", "fill-out:200000", "exit:4"}));
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->status.code, 4);
    EXPECT_EQ(captured->standard_output, std::string(200000, 'o'));
    EXPECT_EQ(captured->standard_error, std::string(300000, 'e'));
}

TEST(RunAndCapture, GivesTheChildAnEmptyInput)
{
    // The copy step copies its input to its output, so an empty output with success shows that the
    // child's input ended at once.
    auto captured = run_and_capture(test_child({"copy"}));
    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->status.success());
    EXPECT_EQ(captured->standard_output, "");
}

} // namespace
} // namespace reeltwine::runtime
