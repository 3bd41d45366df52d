/*
 * Checks that creating the scheduler leaves SIGPIPE ignored, so a write to a closed pipe gives an
 * error instead of ending the process.
 */
#include "runtime/scheduler.h"

#include <gtest/gtest.h>

#include <csignal>

namespace reeltwine::runtime {
namespace {

TEST(SchedulerOnLinux, IgnoresSigpipeOnceCreated)
{
    scheduler();
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

} // namespace
} // namespace reeltwine::runtime
