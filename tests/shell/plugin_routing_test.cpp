/*
 * Checks how route_page_call splits page calls between this window's plugins and the window's
 * other handlers. The route helper builds a PageCall whose answer channel fulfils a promise. It
 * routes the call with the given registrations and permitted commands. It then reports "others"
 * when the fallback received the call, the JSON the plugin side answered, or "no answer" after
 * thirty seconds. A table of allowed, refused, unregistered and non-plugin commands is run through
 * it.
 */
#include "shell/plugins/plugin_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace reeltwine {
namespace {

using namespace std::chrono_literals;

// Routes one call and tells where it went: "others", or the answer it got.
std::string route(std::string command, RegisteredPlugins registered, std::vector<std::string> permitted)
{
    // Every open or reveal succeeds without touching the desktop, so the allowed case's answer
    // depends only on routing.
    auto services = std::make_shared<PluginServices const>(PluginServices{
        .open_url = [](std::string const&) -> Result<void> { return {}; },
        .reveal_item = [](std::filesystem::path const&) -> Result<void> { return {}; },
        .file_scope = {},
    });
    // Shared ownership keeps the promise alive inside the answer channel however long the channel
    // lives; the future is taken before the call is moved away.
    auto answered = std::make_shared<std::promise<std::string>>();
    auto future = answered->get_future();
    PageCall call{.command = std::move(command),
                  .payload = JsonArguments{R"({"url":"https://example.com"})"},
                  .answer = AnswerChannel([answered](Answer answer) { answered->set_value(answer.json); }),
                  .app = AppHandle(nullptr)};
    bool to_others = false;
    // The fallback answers the call it gets, so a call sent to others also fulfils the future and
    // the wait below ends.
    route_page_call(std::move(call), registered, Permissions{.plugin_commands = std::move(permitted), .file_scope = {}}, services, [&](PageCall other) {
        to_others = true;
        other.answer.answer(Answer::success("0"));
    });
    // Thirty seconds bounds a call that is never answered, whichever thread or moment answers it
    // otherwise.
    if (future.wait_for(30s) != std::future_status::ready)
        return "no answer";
    // to_others is checked first because the fallback's own "0" answer has also fulfilled the
    // future.
    return to_others ? "others" : future.get();
}

TEST(PluginRouting, every_window_layer_routes_plugin_calls_by_registration_and_permission)
{
    std::string const open_url(opener_open_url);
    // With both plugins registered, only the permission list decides the first three cases.
    RegisteredPlugins const both{.opener = true, .file_system = true};
    struct Case {
        std::string command;
        RegisteredPlugins registered;
        std::vector<std::string> permitted;
        std::string expected;
    };
    for (auto const& each : std::vector<Case>{
             {open_url, both, {open_url}, "null"},
             {open_url, both, {}, R"("plugin:opener|open_url not allowed")"},
             {"plugin:fs|copy_file", both, {open_url}, R"("plugin:fs|copy_file not allowed")"},
             // A plugin that is not registered is no plugin of this window: its name goes on.
             {open_url, RegisteredPlugins{.opener = false, .file_system = true}, {}, "others"},
             {"greet", both, {open_url}, "others"},
         }) {
        // Streaming the command makes a failing case name itself.
        EXPECT_EQ(route(each.command, each.registered, each.permitted), each.expected) << each.command;
    }
}

} // namespace
} // namespace reeltwine
