// The cost of one child process: started, its output read to the end (none) and its exit
// waited for, as every loop pass of the stream pays it once. Runs our own test child with
// no steps; prints the median, fastest and slowest of N starts (default 30); asserts nothing.
// Built in the Linux and the Windows build alike, so Wine's figure stands beside Linux's.
#include "runtime/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

namespace {

using namespace reeltwine;
using Clock = std::chrono::steady_clock;

runtime::Task<bool> start_and_wait()
{
    auto child = runtime::ChildProcess::spawn({.program = REELTWINE_TEST_CHILD,
                                               .stdin_mode = runtime::Stdio::Null,
                                               .stdout_mode = runtime::Stdio::Piped,
                                               .lookup = runtime::ProgramLookup::ExactPath});
    if (!child)
        co_return false;
    auto output = std::move(*child->take_stdout());
    std::uint8_t buffer[256];
    for (;;) {
        auto read = co_await output.read_some(buffer);
        if (!read || *read == 0)
            break;
    }
    auto status = co_await child->wait();
    co_return status && status->success();
}

bool run_once()
{
    std::promise<bool> done;
    auto future = done.get_future();
    boost::asio::co_spawn(runtime::executor(), start_and_wait(), [&done](std::exception_ptr failure, bool ended) {
        done.set_value(!failure && ended);
    });
    return future.get();
}

} // namespace

int main(int argc, char** argv)
{
    int const runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    if (!run_once()) { // also warms up the scheduler and the system's caches
        std::fprintf(stderr, "the test child could not be run\n");
        return 1;
    }
    std::vector<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        if (!run_once()) {
            std::fprintf(stderr, "the test child failed\n");
            return 1;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("child start to exit: median %.1f ms, fastest %.1f ms, slowest %.1f ms of %d\n",
                milliseconds[milliseconds.size() / 2], milliseconds.front(), milliseconds.back(), runs);
}
