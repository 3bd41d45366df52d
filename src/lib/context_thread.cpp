/*
 * Runs the application context's build function on a new pthread with an 8 MiB stack and blocks
 * until it finishes. The work record lives on the caller's stack and reaches the thread by
 * pointer; the join ends that sharing before the record goes out of scope. The thread either
 * stores the built context or reports the exception, and the caller turns an empty result into
 * exit code 101.
 */
#include "lib/context_thread.h"

#include "common/os_error.h"
#include "common/output.h"
#include "common/text_format.h"

#include <exception>
#include <optional>
#include <pthread.h>

namespace reeltwine {

namespace {

constexpr std::string_view thread_name = "application context creation";

// The context stays empty when build throws; that emptiness is the only failure signal the caller
// reads.
struct ThreadWork {
    std::function<ApplicationContext()> build;
    std::optional<ApplicationContext> context;
};

void* context_thread_entry(void* argument)
{
    auto& work = *static_cast<ThreadWork*>(argument);
    // Linux keeps at most 15 bytes of a thread's name: the name's start is shown, and a
    // refusal here changes nothing.
    pthread_setname_np(pthread_self(), std::string(thread_name.substr(0, 15)).c_str());
    try {
        work.context.emplace(work.build());
    } catch (std::exception const& failure) {
        print_err("thread '" + std::string(thread_name) + "' panicked: " + log_text(failure.what()));
    } catch (...) {
        print_err("thread '" + std::string(thread_name) + "' panicked");
    }
    return nullptr;
}

[[noreturn]] void fatal(std::string_view message, std::string_view cause)
{
    print_err(std::string(message) + ": " + log_text(cause));
    exit_process(101);
}

} // namespace

ApplicationContext build_context_on_own_thread(std::function<ApplicationContext()> context_thread_main)
{
    ThreadWork work{.build = std::move(context_thread_main), .context = std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // When the stack size cannot be set, no thread is created and that error reaches the same
    // fatal report.
    int error = pthread_attr_setstacksize(&attributes, context_thread_stack_size);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(&thread, &attributes, &context_thread_entry, &work);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fatal("unable to create thread with 8MiB stack", os_error_text(error));
    // Reading work only after the join makes the context written by the other thread visible here.
    pthread_join(thread, nullptr);
    if (!work.context) {
        print_err("the generated application context panicked during creation");
        exit_process(101);
    }
    return std::move(*work.context);
}

} // namespace reeltwine
