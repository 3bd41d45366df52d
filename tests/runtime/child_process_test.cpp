#include "runtime/child_process.h"
#include "process_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <string>
#include <vector>

namespace reeltwine::runtime {
namespace {

using testing::run_task;

ChildOptions shell(std::string script)
{
    return {.program = "/bin/sh", .arguments = {"-c", std::move(script)}};
}

Task<Result<std::string>> read_to_end(PipeReader reader)
{
    std::string text;
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        auto read = co_await reader.read_some(buffer);
        auto size = CO_TRY(std::move(read));
        if (size == 0)
            co_return text;
        text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
    }
}

Task<Result<void>> write_and_close(PipeWriter writer, std::string text)
{
    auto bytes = std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
    co_return co_await writer.write_all(bytes);
}

// More than a pipe holds, so writing and reading must overlap.
Task<Result<std::string>> echo_through_cat(std::string text)
{
    auto spawned = ChildProcess::spawn(
        {.program = "cat", .stdin_mode = Stdio::Piped, .stdout_mode = Stdio::Piped});
    auto child = CO_TRY(std::move(spawned));
    auto written = std::make_shared<std::optional<Result<void>>>();
    spawn_detached([written, writer = std::move(*child.take_stdin()),
                    text = std::move(text)]() mutable -> Task<void> {
        auto result = co_await write_and_close(std::move(writer), std::move(text));
        written->emplace(std::move(result));
    });
    auto echoed = co_await read_to_end(std::move(*child.take_stdout()));
    auto status = co_await child.wait();
    if (!status || !status->success())
        co_return Error{"cat failed"};
    co_return echoed;
}

TEST(ChildProcess, EchoesThroughCatToTheEndOfOutput)
{
    std::string text;
    for (int line = 0; line < 40000; ++line)
        text += "line " + std::to_string(line) + "\n";
    auto echoed = run_task(echo_through_cat(text));
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ(*echoed, text);
}

// A reader that looks up between short waits: every time out in between loses nothing.
TEST(ChildProcess, WaitingForOutputWithATimeLimitLosesNoBytes)
{
    auto child = ChildProcess::spawn(
        {.program = "/bin/sh", .arguments = {"-c", "sleep 0.2; printf hello; sleep 0.2; printf world"}, .stdout_mode = Stdio::Piped});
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
            if (!read || *read == 0)
                co_return seen;
            seen.text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read));
        }
    }(std::move(*child->take_stdout())));
    EXPECT_EQ(seen.text, "helloworld");
    EXPECT_GT(seen.timeouts, 1) << "the waits ran out between the writes";
    EXPECT_TRUE(run_task(child->wait()));
}

TEST(ChildProcess, ReportsExitCodesAndSignals)
{
    struct Case {
        char const* script;
        std::optional<int> code;
        std::optional<int> signal;
    };
    Case const cases[] = {
        {"exit 0", 0, std::nullopt},
        {"exit 3", 3, std::nullopt},
        {"kill -TERM $$", std::nullopt, SIGTERM},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.script);
        auto child = ChildProcess::spawn(shell(test.script));
        ASSERT_TRUE(child);
        auto status = run_task(child->wait());
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, test.code);
        EXPECT_EQ(status->signal, test.signal);
        EXPECT_EQ(status->success(), test.code == 0);
        auto again = run_task(child->wait());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->code, test.code) << "a second wait gives the same status";
    }
}

TEST(ChildProcess, MissingProgramGivesTheOsErrorText)
{
    for (char const* program : {"reeltwine-no-such-program", "/nonexistent/program"}) {
        auto child = ChildProcess::spawn({.program = program});
        ASSERT_TRUE(child.is_error()) << program;
        EXPECT_EQ(child.error().message, "No such file or directory (os error 2)");
    }
    auto captured = run_and_capture({.program = "reeltwine-no-such-program"});
    ASSERT_TRUE(captured.is_error());
    EXPECT_EQ(captured.error().message, "No such file or directory (os error 2)");
}

TEST(ChildProcess, ChildSeesOnlyTheStandardDescriptors)
{
    // Neither close-on-exec: only closing everything from 3 up keeps them out.
    int leaked = ::open("/dev/null", O_RDONLY);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    auto options = shell("ls /proc/$$/fd");
    options.stdout_mode = Stdio::Piped;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child);
    auto listing = run_task(read_to_end(std::move(*child->take_stdout())));
    ::close(leaked);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ASSERT_TRUE(listing);
    EXPECT_EQ(*listing, "0\n1\n2\n");
    EXPECT_TRUE(run_task(child->wait()).has_value());
}

TEST(ChildProcess, WritingToAnExitedReaderIsAnErrorNotADeadProcess)
{
    auto options = shell("exit 0");
    options.stdin_mode = Stdio::Piped;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child);
    auto input = child->take_stdin();
    ASSERT_TRUE(run_task(child->wait()));
    auto written = run_task(write_and_close(std::move(*input), std::string(1 << 20, 'x')));
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message, "Broken pipe (os error 32)");
}

TEST(ChildProcess, StreamsAreOnlyThereWhenPipedAndOnlyOnce)
{
    auto options = shell("exit 0");
    options.stdout_mode = Stdio::Piped;
    options.stderr_mode = Stdio::Null;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->take_stdin());
    EXPECT_FALSE(child->take_stderr());
    EXPECT_TRUE(child->take_stdout());
    EXPECT_FALSE(child->take_stdout());
}

TEST(ChildProcess, DroppingAnUnreapedChildKillsAndReapsIt)
{
    auto child = ChildProcess::spawn({.program = "sleep", .arguments = {"30"}});
    ASSERT_TRUE(child);
    testing::ProcessWatch watch(child->pid());
    ASSERT_TRUE(watch.is_watching());
    { auto dropped = std::move(*child); }
    EXPECT_TRUE(watch.exited_within(0));
    EXPECT_TRUE(watch.is_reaped());
}

TEST(ChildProcess, MovedFromChildRefusesToWaitAndReapsNobody)
{
    auto moved = ChildProcess::spawn({.program = "sleep", .arguments = {"30"}});
    ASSERT_TRUE(moved);
    ChildProcess owner = std::move(*moved);
    // Another owner's child that has already exited: a wait on any child would reap it.
    auto other = ChildProcess::spawn(shell("exit 7"));
    ASSERT_TRUE(other);
    testing::ProcessWatch watch(other->pid());
    ASSERT_TRUE(watch.exited_within(30000));

    auto refused = run_task(moved->wait());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message, "no child process to wait for");
    auto status = run_task(other->wait());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->code, 7);
    EXPECT_TRUE(owner.kill());
}

TEST(ChildProcess, KillEndsTheChildWithSigkill)
{
    auto child = ChildProcess::spawn({.program = "sleep", .arguments = {"30"}});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->kill());
    auto status = run_task(child->wait());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_TRUE(child->kill()) << "a reaped child is left alone";
}

TEST(RunAndCapture, ReadsBothStreamsToTheEndWithoutDeadlock)
{
    // Each stream gets more than a pipe holds, stderr first, so a sequential reader blocks.
    auto captured = run_and_capture(shell(
        "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 200000 /dev/zero | tr '\\0' o; exit 4"));
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->status.code, 4);
    EXPECT_EQ(captured->standard_output, std::string(200000, 'o'));
    EXPECT_EQ(captured->standard_error, std::string(300000, 'e'));
}

TEST(RunAndCapture, GivesTheChildAnEmptyInput)
{
    auto captured = run_and_capture({.program = "cat"});
    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->status.success());
    EXPECT_EQ(captured->standard_output, "");
}

} // namespace
} // namespace reeltwine::runtime
