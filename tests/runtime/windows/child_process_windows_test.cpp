/*
 * Tests, on Windows, how child process command lines are quoted and how child pipes behave. The
 * quoting test compares detail::command_line with fixed strings built by the C run-time's rules.
 * The capture test has a child start a process that keeps the child's output open. It checks that
 * run_and_capture still returns once the child exits, then ends that holder using the process id
 * the child printed. The last test spawns two copying children at the same moment, ten times over.
 * It checks that each child's output ends when its own input is closed, even while the other
 * child's input stays open.
 */
#include "platform/windows/runtime/command_line.h"
#include "runtime/child_process.h"
#include "runtime/timers.h"
#include "runtime/child_process_test_helpers.h"
#include "runtime/process_test_helpers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace reeltwine::runtime {
namespace {

using testing::run_task;
using testing::test_child;

TEST(CommandLine, QuotesByTheCRunTimesRules)
{
    struct Case {
        std::vector<std::wstring> arguments;
        std::wstring expected;
    };
    Case const cases[] = {
        {{L"plain", L"-i"}, LR"(prog plain -i)"},
        {{L""}, LR"(prog "")"},
        {{L"two words"}, LR"(prog "two words")"},
        {{L"tab\there"}, L"prog \"tab\there\""},
        {{L"say \"hi\""}, LR"(prog "say \"hi\"")"},
        {{L"C:\\folder\\file"}, LR"(prog C:\folder\file)"},
        {{L"C:\\path\\"}, LR"(prog C:\path\)"},
        {{L"C:\\with blank\\"}, LR"(prog "C:\with blank\\")"},
        {{L"a\\\\\"b"}, LR"(prog "a\\\\\"b")"},
    };
    for (auto const& test : cases) {
        auto line = detail::command_line(L"prog", test.arguments);
        EXPECT_EQ(line, test.expected);
    }
    // The program path follows the same rule: the blank in "Program Files" makes it quoted.
    EXPECT_EQ(detail::command_line(L"C:\\Program Files\\ffmpeg.exe", {L"-y"}),
              LR"("C:\Program Files\ffmpeg.exe" -y)");
}

// A process the child started may hold its output long after the child ended; the capture
// ends with the child and has everything the child wrote.
TEST(ChildProcessOnWindows, ACaptureEndsWithTheChildWhileAnotherHoldsItsOutput)
{
    auto const started = std::chrono::steady_clock::now();
    auto captured = run_and_capture(test_child({"err:before", "hold-streams", "exit:3"}));
    auto const took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(captured) << captured.error().message;
    // The child writes the holder's process id as decimal text on its standard output, and the
    // test reads it back from there.
    auto holder_id = static_cast<DWORD>(std::stoul(captured->standard_output));
    // If OpenProcess fails, for example because the holder has already ended, nothing is left to
    // terminate and the block is skipped.
    if (HANDLE holder = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, holder_id)) {
        ::TerminateProcess(holder, 1);
        ::WaitForSingleObject(holder, 10000);
        ::CloseHandle(holder);
    }
    EXPECT_EQ(captured->standard_error, "before");
    EXPECT_EQ(captured->status.code, 3);
    // Thirty seconds is a loose bound: a capture that waited for the holder would run until the
    // holder was killed above, which happens only after the capture returns.
    EXPECT_LT(took, std::chrono::seconds(30)) << "the capture waited for the holder";
}

// Lets threads go on together once all have arrived. Not std::latch: MinGW's libstdc++ 12
// sleeps on it without the lock its wake-up takes, so now and then a thread never wakes.
class StartLine {
public:
    explicit StartLine(int threads) : m_missing(threads) {}
    void arrive_and_wait()
    {
        std::unique_lock lock(m_mutex);
        // The last thread to arrive brings the count to zero and wakes the rest. Earlier threads
        // wait with a predicate that is checked under the lock, so a wake-up sent before they
        // start waiting is not lost.
        if (--m_missing == 0)
            m_all_there.notify_all();
        else
            m_all_there.wait(lock, [this] { return m_missing == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_all_there;
    int m_missing;
};

// Each copying child ends its output once its own input ends, whatever the other holds.
Task<bool> output_ends_within(PipeReader output, std::chrono::seconds limit)
{
    using namespace boost::asio::experimental::awaitable_operators;
    // The || operator races the read against the timer and yields a variant. Index 0 means the
    // read reached end of output before the limit ran out.
    auto first = co_await (testing::read_to_end(std::move(output)) || sleep_for(limit));
    co_return first.index() == 0;
}

TEST(ChildProcessOnWindows, ChildrenStartedAtOnceEachSeeTheEndOfTheirOwnOutput)
{
    auto copying = test_child({"copy"});
    copying.stdin_mode = Stdio::Piped;
    copying.stdout_mode = Stdio::Piped;
    // Ten rounds give the two simultaneous spawns several chances to overlap.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::optional<Result<ChildProcess>> first, second;
        StartLine ready(2);
        auto start = [&](std::optional<Result<ChildProcess>>& child) {
            ready.arrive_and_wait();
            child.emplace(ChildProcess::spawn(copying));
        };
        {
            std::jthread one(start, std::ref(first));
            std::jthread other(start, std::ref(second));
        }
        ASSERT_TRUE(*first);
        ASSERT_TRUE(*second);
        // The second child's input is kept open while the first's is closed. If the second child
        // held a copy of the first child's pipe, the first child's output would not end.
        auto second_input = (*second)->take_stdin();
        (*first)->take_stdin().reset();
        EXPECT_TRUE(run_task(output_ends_within(std::move(*(*first)->take_stdout()), std::chrono::seconds(20))))
            << "the other child holds this one's pipe";
        second_input.reset();
        EXPECT_TRUE(run_task(output_ends_within(std::move(*(*second)->take_stdout()), std::chrono::seconds(20))));
    }
}

} // namespace
} // namespace reeltwine::runtime
