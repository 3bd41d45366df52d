#include "shell/gtk/page_bridge.h"

#include <memory>
#include <optional>
#include <string>

namespace reeltwine::gtk {

namespace {

using OwnedText = std::unique_ptr<gchar, decltype(&g_free)>;

// One reply on its way back to the GTK main thread, where JavaScriptCore values are made.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    Answer answer;
};

gboolean deliver_reply(gpointer data)
{
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    JSCValue* value = jsc_value_new_array(pending->context, G_TYPE_BOOLEAN, pending->answer.succeeded() ? TRUE : FALSE,
                                          G_TYPE_STRING, pending->answer.json.c_str(), G_TYPE_NONE);
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    return G_SOURCE_REMOVE;
}

AnswerChannel reply_channel(WebKitScriptMessageReply* reply, JSCContext* context)
{
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // The channel calls this exactly once, from any thread; g_idle_add (not
    // g_main_context_invoke, which runs on the calling thread when the loop is idle)
    // brings the reply to the main thread.
    return AnswerChannel([reply, context](Answer answer) {
        g_idle_add(&deliver_reply, new PendingReply{reply, context, std::move(answer)});
    });
}

std::optional<std::string> string_element(JSCValue* array, guint index)
{
    JSCValue* element = jsc_value_object_get_property_at_index(array, index);
    std::optional<std::string> text;
    if (element && jsc_value_is_string(element))
        text = OwnedText(jsc_value_to_string(element), &g_free).get();
    if (element)
        g_object_unref(element);
    return text;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& bridge = *static_cast<PageBridge*>(data);
    auto channel = reply_channel(reply, jsc_value_get_context(message));

    // Only the relay of the app's own top-level page holds the handler; the page's
    // address is checked as well, so a page the view was led to cannot call.
    char const* uri = bridge.view ? webkit_web_view_get_uri(bridge.view) : nullptr;
    if (!uri || !std::string_view(uri).starts_with(std::string(bridge::app_origin) + "/")) {
        channel.answer(Answer::failure("calls are taken only from the application's own page"));
        return TRUE;
    }
    std::optional<std::string> command;
    std::optional<std::string> arguments;
    if (jsc_value_is_array(message)) {
        command = string_element(message, 0);
        arguments = string_element(message, 1);
    }
    if (!command || !arguments) {
        channel.answer(Answer::failure("a call is a command name and its arguments as JSON text"));
        return TRUE;
    }
    bridge.route(PageCall{.command = std::move(*command),
                          .payload = JsonArguments{std::move(*arguments)},
                          .answer = std::move(channel),
                          .app = bridge.app});
    return TRUE;
}

} // namespace

WebKitUserContentManager* create_bridge_content_manager(PageBridge& bridge)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string pattern(bridge::app_url_pattern);
    char const* allow_list[] = {pattern.c_str(), nullptr};
    std::string page_script = bridge::page_world_script(bridge.ad_site_origin, bridge.links);
    WebKitUserScript* page = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    std::string relay_script = bridge::relay_world_script();
    std::string world(bridge::relay_world_name);
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(relay_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow_list, nullptr);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(page);
    webkit_user_script_unref(relay);
    std::string handler(bridge::message_handler_name);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &bridge);
    return content;
}

} // namespace reeltwine::gtk
