/*
 * Routes page calls to the opener and file-system plugins. route_page_call checks registration and
 * permissions, and dispatch_plugin_call moves a recognized call onto the blocking pool. There,
 * run_opener_command or fs_plugin::run_command computes the Answer and sends it through the call's
 * own answer. A call that is not a known plugin command goes unchanged to `others`.
 */
#include "shell/plugins/plugin_calls.h"

#include "common/json_reader.h"
#include "platform/files.h"
#include "runtime/blocking.h"
#include "shell/plugins/file_system.h"
#include "shell/plugins/opener.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace reeltwine {

namespace {

// A missing member and a member that is not a string both give the same error, which names the key
// and the command.
Result<std::string> text_argument(json::Document const& document, std::string_view command, std::string_view key)
{
    auto value = document.root_member(key);
    if (!value || value->kind() != json::Kind::String)
        return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                     "`: expected a string"};
    return value->as_string();
}

Result<void> run_opener(std::string_view command, CallPayload const& payload, PluginServices const& services)
{
    if (!std::holds_alternative<JsonArguments>(payload))
        return Error{"command " + std::string(command) + " expects JSON arguments, not bytes"};
    auto parsed = json::Document::parse(std::get<JsonArguments>(payload).text);
    if (parsed.is_error())
        return Error{"invalid JSON arguments: " + parsed.error().message};
    auto document = parsed.release_value();
    if (command == opener_open_url) {
        auto url = TRY(text_argument(document, command, "url"));
        // "with" is accepted only when it is absent or null.
        if (auto with = document.root_member("with"); with && !with->is_null())
            return Error{"opening an address with a chosen program is not allowed"};
        if (!opener::is_allowed_url(url))
            return Error{opener::refusal_message(url)};
        return services.open_url(url);
    }
    // dispatch_plugin_call passes only the two opener names here, so any command other than
    // open_url is treated as reveal_item_in_dir.
    auto text = TRY(text_argument(document, command, "path"));
    auto path = files::path_from_utf8(text);
    std::error_code error;
    // The error_code form does not throw; if the check fails, the file counts as missing.
    if (!path.is_absolute() || !std::filesystem::exists(path, error))
        return Error{"cannot reveal \"" + text + "\": no such file"};
    return services.reveal_item(path);
}

} // namespace

Answer run_opener_command(std::string_view command, CallPayload const& payload, PluginServices const& services)
{
    auto outcome = run_opener(command, payload, services);
    if (outcome.is_error())
        return Answer::failure(outcome.error().message);
    // Success answers the JSON text "null".
    return Answer::success("null");
}

bool dispatch_plugin_call(PageCall& call, std::shared_ptr<PluginServices const> const& services)
{
    std::string_view name = call.command;
    bool is_opener = name == opener_open_url || name == opener_reveal_item;
    // The name needs both the prefix and a name listed in fs_plugin::command_names; an unknown
    // "plugin:fs|" name returns false and reaches `others`.
    bool is_fs = name.starts_with(fs_command_prefix) &&
                 std::ranges::find(fs_plugin::command_names, name.substr(fs_command_prefix.size())) !=
                     fs_plugin::command_names.end();
    if (!is_opener && !is_fs)
        return false;
    // The call is moved into the task, so once this returns true the caller's call is moved-from;
    // copying the shared_ptr keeps the services alive until the task runs.
    boost::asio::post(runtime::blocking_pool(), [call = std::move(call), services, is_opener]() mutable {
        std::string_view name = call.command;
        call.answer.answer(is_opener ? run_opener_command(name, call.payload, *services)
                                     : fs_plugin::run_command(name.substr(fs_command_prefix.size()), call.payload,
                                                              services->file_scope, call.answer_form));
    });
    return true;
}

void route_page_call(PageCall call, RegisteredPlugins registered, Permissions const& permissions,
                     std::shared_ptr<PluginServices const> const& services,
                     std::function<void(PageCall)> const& others)
{
    std::string_view name = call.command;
    // Opener names are matched by prefix, so an unknown "plugin:opener|" command still goes
    // through the permission check below.
    bool const is_registered = (registered.opener && name.starts_with("plugin:opener|")) ||
                               (registered.file_system && name.starts_with(fs_command_prefix));
    if (is_registered && !is_permitted_plugin_command(permissions, name)) {
        call.answer.answer(Answer::failure(std::string(name) + " not allowed"));
        return;
    }
    // A registered but unknown command name falls through, still unanswered, to `others`.
    if (is_registered && dispatch_plugin_call(call, services))
        return;
    others(std::move(call));
}

} // namespace reeltwine
