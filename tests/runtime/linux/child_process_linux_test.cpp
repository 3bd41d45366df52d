/*
 * Runs Linux-only ChildProcess checks through /bin/sh -c. They cover the exit status of a child
 * ended by a signal, the rule that inherited descriptors never reach the child, and the exact
 * broken-pipe text when writing to a child that has exited.
 */
#include "runtime/child_process.h"
#include "runtime/child_process_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace reeltwine::runtime {
namespace {

using testing::read_to_end;
using testing::run_task;

ChildOptions shell(std::string script)
{
    return {.program = "/bin/sh", .arguments = {"-c", std::move(script)}};
}

TEST(ChildProcessOnLinux, ReportsTheSignalThatEndedTheChild)
{
    // The shell signals itself, so the status carries SIGTERM and no exit code.
    auto child = ChildProcess::spawn(shell("kill -TERM $$"));
    ASSERT_TRUE(child);
    auto status = run_task(child->wait());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, std::nullopt);
    EXPECT_EQ(status->signal, SIGTERM);
    EXPECT_FALSE(status->success());

    // sleep is a bare name, so it is found through PATH.
    auto killed = ChildProcess::spawn({.program = "sleep", .arguments = {"30"}});
    ASSERT_TRUE(killed);
    ASSERT_TRUE(killed->kill());
    status = run_task(killed->wait());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ChildProcessOnLinux, ChildSeesOnlyTheStandardDescriptors)
{
    // Neither close-on-exec: only closing everything from 3 up keeps them out.
    int leaked = ::open("/dev/null", O_RDONLY);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // $$ is the shell's own pid, so only 0, 1 and 2 may be listed; neither the leaked descriptor
    // nor either pipe end may appear.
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

TEST(ChildProcessOnLinux, WritingToAnExitedReaderGivesTheBrokenPipeText)
{
    auto options = shell("exit 0");
    options.stdin_mode = Stdio::Piped;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child);
    auto input = child->take_stdin();
    ASSERT_TRUE(run_task(child->wait()));
    auto written = run_task(testing::write_and_close(std::move(*input), std::string(1 << 20, 'x')));
    ASSERT_TRUE(written.is_error());
    // EPIPE is 32 on Linux, and the message is the system text followed by the os error number.
    EXPECT_EQ(written.error().message, "Broken pipe (os error 32)");
}

} // namespace
} // namespace reeltwine::runtime
