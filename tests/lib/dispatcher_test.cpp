/*
 * Checks the command dispatcher by building PageCall records whose AnswerChannel callback records
 * the answer, then passing them to dispatch_command, handle_page_call or command_task.
 * dispatch_command reports whether a command name matched. An unmatched call is left unanswered
 * and unchanged. handle_page_call may answer after it returns, so that test waits on a promise. A
 * body run through command_task that throws still gets a failure answer. An AnswerChannel passes
 * on only its first answer, and sends a failure if it is destroyed without answering. The call and
 * failure_text helpers from support shorten the common case of one call and one answer.
 */
#include "lib/command_task.h"
#include "lib/dispatcher.h"
#include "support/command_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace reeltwine {
namespace {

using testing::call;
using testing::failure_text;
using testing::success_json;

TEST(Dispatcher, GreetIsAnsweredOnTheCallingThreadBeforeDispatchReturns)
{
    // Both are set inside the answer callback and read after dispatch, so they show when and where
    // it ran.
    std::thread::id answered_on;
    std::string answer_json;
    PageCall page_call{
        .command = "greet",
        .payload = JsonArguments{R"({"name":"Ada"})"},
        .answer = AnswerChannel([&](Answer answer) {
            answered_on = std::this_thread::get_id();
            answer_json = answer.json;
        }),
        .app = testing::test_app(),
    };
    // True means "greet" was found and handled here.
    EXPECT_TRUE(dispatch_command(page_call));
    // Greet is answered on the test thread itself, not later on another thread.
    EXPECT_EQ(answered_on, std::this_thread::get_id());
    EXPECT_EQ(answer_json, R"("Hello, Ada! You've been greeted from ReelTwine!")");
}

TEST(Dispatcher, NamesMatchExactlyOrAreNotFound)
{
    // Near misses of real names: a case change, a leading or trailing space, a prefix, the
    // upper-case form of a real command, the empty name, and "greet" with an embedded NUL. The
    // length-6 constructor keeps that NUL, so matching must compare every byte.
    for (std::string name : {std::string("Greet"), std::string("greet "), std::string("gree"), std::string(" greet"),
                             std::string("GET_VIDEO_STREAM_STATUS"), std::string(), std::string("greet\0", 6)}) {
        // Labels each failure with the name that caused it.
        SCOPED_TRACE(name);
        // The name is copied into the message as is, NUL byte included.
        EXPECT_EQ(failure_text(call(name, R"({"name":"x"})")), "Command " + name + " not found");
    }
}

TEST(Dispatcher, UnknownNameLeavesTheCallToTheFramework)
{
    bool answered = false;
    PageCall page_call{
        .command = "no_such_command",
        .payload = JsonArguments{"{}"},
        .answer = AnswerChannel([&](Answer) { answered = true; }),
        .app = testing::test_app(),
    };
    // False hands the call back unanswered.
    EXPECT_FALSE(dispatch_command(page_call));
    EXPECT_FALSE(answered);
    // The call's fields must still be intact for whoever handles it next.
    EXPECT_EQ(page_call.command, "no_such_command");
}

TEST(Dispatcher, GreetRefusesAnythingButText)
{
    // Type errors name both the key and the command, followed by the parser's own reason.
    EXPECT_EQ(failure_text(call("greet", R"({"name":5})")),
              "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(failure_text(call("greet", "{}")),
              "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST(Dispatcher, ArgumentsThatAreNotJsonAreRefusedWithoutCrashing)
{
    // Cases: a truncated object, a string holding a byte that is not valid UTF-8, a trailing
    // comma, empty text, and 100000 nested brackets that must not exhaust the stack.
    for (std::string const& text : std::vector<std::string>{"{", "{\"name\":\"\xff\"}", "[1,]", "", std::string(100000, '[')}) {
        // This command takes no arguments, yet JSON text must still parse. The raw-bytes payload
        // in the next test is not parsed at all.
        auto answer = call("get_video_stream_status", text);
        EXPECT_FALSE(answer.succeeded());
        // Only the prefix is fixed. The rest of the message is the parser's detail and varies by
        // input.
        EXPECT_TRUE(failure_text(answer).starts_with("invalid args for command `get_video_stream_status`: invalid JSON arguments: "))
            << failure_text(answer);
    }
}

TEST(Dispatcher, CommandsWithoutArgumentsIgnoreWhatIsSent)
{
    // Any well-formed JSON value is accepted, even an object with a wrong-typed field, because the
    // command reads none of it.
    for (std::string arguments : {"{}", "[]", "[1,2]", "\"text\"", "null", "42", R"({"loopCount":"x"})"}) {
        SCOPED_TRACE(arguments);
        EXPECT_TRUE(call("get_performance_metrics", arguments).succeeded());
    }
    EXPECT_TRUE(testing::call_with_payload("get_video_stream_status", RawBytesPayload{{1, 2, 3}}).succeeded());
}

TEST(Dispatcher, ManyConcurrentCallsAreEachAnsweredOnce)
{
    // The index parity alternates the two argument-free commands.
    constexpr int call_count = 300;
    // Atomic because callbacks may run on other threads at the same time.
    std::atomic<int> answers = 0;
    std::promise<void> all_answered;
    for (int index = 0; index < call_count; ++index) {
        handle_page_call(PageCall{
            .command = index % 2 ? "get_video_stream_status" : "get_performance_metrics",
            .payload = JsonArguments{"{}"},
            .answer = AnswerChannel([&](Answer answer) {
                EXPECT_TRUE(answer.succeeded());
                // Exactly one callback sees the count reach call_count, so set_value runs once.
                if (++answers == call_count)
                    all_answered.set_value();
            }),
            .app = testing::test_app(),
        });
    }
    // The 60-second bound turns a lost answer into a failure instead of a hang.
    ASSERT_EQ(all_answered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answers.load(), call_count);
}

// A body that throws must neither end the process nor leave its call pending.
TEST(CommandTask, AbnormalEndIsAnsweredWithAFailure)
{
    // Static, so the entry outlives the detached task that holds a pointer to it. The unreachable
    // co_return is what makes the lambda a coroutine returning Task<Answer>.
    static CommandEntry const throwing{"explode", [](CommandCall const&) -> runtime::Task<Answer> {
                                           throw std::runtime_error("boom");
                                           co_return Answer::success("null");
                                       }};
    std::promise<Answer> settled;
    // Nothing awaits this task, so its outcome can only come back through the channel.
    runtime::spawn_detached(command_task(&throwing, PageCall{
                                                        .command = "explode",
                                                        .payload = JsonArguments{"{}"},
                                                        .answer = AnswerChannel([&](Answer answer) { settled.set_value(answer); }),
                                                        .app = testing::test_app(),
                                                    }));
    auto answer = settled.get_future().get();
    // The failure text is "command <name> failed: " followed by the exception's what().
    EXPECT_EQ(failure_text(answer), "command explode failed: boom");
}

TEST(AnswerChannel, AnswersOnceAndFailsACallDroppedWithoutAnswer)
{
    std::vector<Answer> answers;
    {
        AnswerChannel channel([&](Answer answer) { answers.push_back(answer); });
        // Only this first answer is passed on. The second is ignored.
        channel.answer(Answer::success("1"));
        channel.answer(Answer::success("2"));
    }
    {
        // Destroyed without answering, so the channel sends its own failure answer.
        AnswerChannel dropped([&](Answer answer) { answers.push_back(answer); });
    }
    // Two entries: "1" from the first channel and the failure from the dropped one. "2" never
    // arrives.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].json, "1");
    EXPECT_EQ(failure_text(answers[1]), "the command ended without an answer");
}

} // namespace
} // namespace reeltwine
