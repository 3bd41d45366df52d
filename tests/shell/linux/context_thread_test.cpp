/*
 * Checks that build_context_on_own_thread runs its builder on a thread other than the caller's,
 * with a stack of at least 8 MiB and the expected thread name. It also checks that the call
 * returns what the builder made. The builder stores what it sees into the test's locals, which are
 * read after the call returns.
 */
#include "shell/fixture_page.h"
#include "lib/context_thread.h"
#include "shell/app_context.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace reeltwine {
namespace {

TEST(ContextThread, builds_on_a_named_thread_with_an_8_MiB_stack)
{
    std::size_t stack_size = 0;
    char name[32] = {};
    bool on_other_thread = false;
    auto const caller = pthread_self();
    auto context = build_context_on_own_thread([&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        pthread_getname_np(pthread_self(), name, sizeof name);
        on_other_thread = !pthread_equal(caller, pthread_self());
        return generated_context(fixture_page_assets());
    });
    EXPECT_TRUE(on_other_thread);
    EXPECT_GE(stack_size, 8u * 1024 * 1024);
    // Linux keeps at most 15 characters of a thread name, so this is all that reads back.
    EXPECT_STREQ(name, "application con");
    EXPECT_EQ(context.windows.size(), 1u);
}

} // namespace
} // namespace reeltwine
