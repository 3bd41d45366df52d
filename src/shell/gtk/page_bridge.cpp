#include "shell/gtk/page_bridge.h"

#include "shell/bridge/call_body.h"
#include "shell/bridge/call_message.h"
#include "shell/bridge/page_scripts.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine::gtk {

namespace {

using OwnedText = std::unique_ptr<gchar, decltype(&g_free)>;

void refuse(WebKitURISchemeRequest* request, char const* why)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The request's body in full. WebKit hands it over already in memory.
std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request)
{
    std::unique_ptr<GInputStream, decltype(&g_object_unref)> body(webkit_uri_scheme_request_get_http_body(request),
                                                                 &g_object_unref);
    std::vector<std::uint8_t> bytes;
    if (!body)
        return bytes;
    // A body held in memory tells its size: read it in one piece, into one allocation.
    if (G_IS_SEEKABLE(body.get()) && g_seekable_can_seek(G_SEEKABLE(body.get())) &&
        g_seekable_seek(G_SEEKABLE(body.get()), 0, G_SEEK_END, nullptr, nullptr)) {
        auto const size = g_seekable_tell(G_SEEKABLE(body.get()));
        if (size >= 0 && g_seekable_seek(G_SEEKABLE(body.get()), 0, G_SEEK_SET, nullptr, nullptr)) {
            bytes.resize(static_cast<std::size_t>(size));
            gsize got = 0;
            if (!g_input_stream_read_all(body.get(), bytes.data(), bytes.size(), &got, nullptr, nullptr) || got != bytes.size())
                return std::nullopt;
            std::uint8_t extra = 0;
            if (g_input_stream_read(body.get(), &extra, 1, nullptr, nullptr) == 0)
                return bytes;
            bytes.push_back(extra); // longer than it said: read on below
        }
    }
    constexpr std::size_t step = 1 << 20;
    for (;;) {
        std::size_t const filled = bytes.size();
        bytes.resize(filled + step);
        gsize got = 0;
        if (!g_input_stream_read_all(body.get(), bytes.data() + filled, step, &got, nullptr, nullptr))
            return std::nullopt;
        bytes.resize(filled + got);
        if (got < step)
            return bytes;
    }
}

// How a call's arguments came: JSON text, or a call body with byte arrays beside the text.
enum class BodyForm { JsonText, WithByteArrays };

// One answer on its way back to the GTK main thread, where the request is finished.
struct PendingAnswer {
    WebKitURISchemeRequest* request;
    Answer answer;
};

gboolean deliver_answer(gpointer data)
{
    std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
    auto response_form = bridge::call_body_response(std::move(pending->answer));
    auto* text = new std::string(std::move(response_form.body));
    std::string const content_type(response_form.content_type);
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer owner) { delete static_cast<std::string*>(owner); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(headers, content_type.c_str(), nullptr);
    soup_message_headers_replace(headers, std::string(bridge::outcome_header).c_str(),
                                 std::string(response_form.outcome).c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(pending->request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(pending->request);
    return G_SOURCE_REMOVE;
}

AnswerChannel request_channel(WebKitURISchemeRequest* request)
{
    g_object_ref(request);
    // The channel calls this exactly once, from any thread; g_idle_add (not
    // g_main_context_invoke, which runs on the calling thread when the loop is idle)
    // brings the answer to the main thread.
    return AnswerChannel(
        [request](Answer answer) { g_idle_add(&deliver_answer, new PendingAnswer{request, std::move(answer)}); });
}

std::optional<std::string> request_header(WebKitURISchemeRequest* request, std::string_view name)
{
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* value = headers ? soup_message_headers_get_one(headers, std::string(name).c_str()) : nullptr;
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool is_app_page(char const* uri)
{
    return uri && bridge::is_app_address(uri);
}

// A ticket issued for this call's id and command, spent by showing it.
bool carries_its_ticket(PageBridge& bridge, WebKitURISchemeRequest* request, char const* command)
{
    auto ticket = request_header(request, bridge::ticket_header);
    char const* path = webkit_uri_scheme_request_get_path(request);
    if (!ticket || !command || !path || !std::string_view(path).starts_with(bridge::call_path))
        return false;
    return bridge.tickets.redeem(*ticket, std::string_view(path).substr(bridge::call_path.size()), command);
}

// Hands the relay its reply as one string; on the GTK main thread, where JavaScriptCore
// values are made.
void return_reply(WebKitScriptMessageReply* reply, JSCContext* context, std::string text)
{
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer owner) { delete static_cast<std::string*>(owner); }, owned);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
}

// One reply on its way back to the GTK main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string call_id;
    Answer answer;
};

gboolean deliver_reply(gpointer data)
{
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    return_reply(pending->reply, pending->context, bridge::encode_reply(pending->call_id, std::move(pending->answer)));
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    return G_SOURCE_REMOVE;
}

AnswerChannel reply_channel(WebKitScriptMessageReply* reply, JSCContext* context, std::string call_id)
{
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // As for requests: exactly once, from any thread, brought to the main thread by g_idle_add.
    return AnswerChannel([reply, context, call_id = std::move(call_id)](Answer answer) {
        g_idle_add(&deliver_reply, new PendingReply{reply, context, call_id, std::move(answer)});
    });
}

gboolean on_call_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& bridge = *static_cast<PageBridge*>(data);
    JSCContext* context = jsc_value_get_context(message);
    OwnedText text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr, &g_free);
    auto call = text ? bridge::parse_call_message(text.get()) : Result<bridge::CallMessage>(Error{""});
    std::string call_id = call.has_value() ? std::string(call->call_id) : "0";
    auto refuse_call = [&](std::string_view why) {
        return_reply(reply, context, bridge::encode_reply(call_id, Answer::failure(why)));
        return TRUE;
    };
    // Only the relay's world holds the handler, and only in the app's own top-level page;
    // the token and the view's address are checked as for requests on the scheme.
    if (!bridge.view || !is_app_page(webkit_web_view_get_uri(bridge.view)) ||
        (call.has_value() && !bridge::same_secret(call->token, bridge.token)))
        return refuse_call("calls are taken only from the application's own page");
    if (call.is_error())
        return refuse_call("a call is a command name and its arguments as JSON text");
    OwnedText command(g_uri_unescape_segment(call->encoded_command.data(),
                                             call->encoded_command.data() + call->encoded_command.size(), nullptr),
                      &g_free);
    if (!command)
        return refuse_call("a call is a command name and its arguments as JSON text");
    if (!call->arguments) {
        return_reply(reply, context, bridge::encode_ticket_reply(call_id, bridge.tickets.issue(call_id, command.get())));
        return TRUE;
    }
    bridge.route(PageCall{.command = command.get(),
                          .payload = JsonArguments{std::string(*call->arguments)},
                          .answer = reply_channel(reply, context, std::move(call_id)),
                          .app = bridge.app,
                          .answer_form = json::Writer::ByteArrayForm::Attached});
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
    std::string relay_script = bridge::relay_world_script(bridge.token);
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
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_call_message), &bridge);
    return content;
}

bool is_bridge_request(WebKitURISchemeRequest* request)
{
    char const* path = webkit_uri_scheme_request_get_path(request);
    return path && std::string_view(path).starts_with(bridge::call_path);
}

void take_bridge_request(PageBridge& bridge, WebKitURISchemeRequest* request)
{
    // A ticket, which only the relay can ask for and only for this very call, is what tells
    // a call of the page apart from frames, which share the view; the view and its address
    // are checked as well, so that a page the view was led to cannot call.
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    auto encoded_command = request_header(request, bridge::command_header);
    OwnedText command(encoded_command ? g_uri_unescape_string(encoded_command->c_str(), nullptr) : nullptr, &g_free);
    if (!method || std::string_view(method) != "POST" || !bridge.view ||
        webkit_uri_scheme_request_get_web_view(request) != bridge.view || !is_app_page(webkit_web_view_get_uri(bridge.view)) ||
        !carries_its_ticket(bridge, request, command.get())) {
        refuse(request, "calls are taken only from the application's own page");
        return;
    }
    auto content_type = request_header(request, "Content-Type");
    BodyForm const form =
        content_type && *content_type == bridge::call_body_content_type ? BodyForm::WithByteArrays : BodyForm::JsonText;
    auto channel = request_channel(request);
    auto body = read_body(request);
    if (!command || !body) {
        channel.answer(Answer::failure("a call is a command name and its arguments as JSON text"));
        return;
    }
    JsonArguments arguments;
    if (form == BodyForm::WithByteArrays) {
        auto decoded = bridge::decode_call_body(std::move(*body));
        if (decoded.is_error()) {
            channel.answer(Answer::failure(decoded.error().message));
            return;
        }
        arguments = decoded.release_value();
    } else {
        arguments.text.assign(body->begin(), body->end());
    }
    bridge.route(PageCall{.command = command.get(),
                          .payload = std::move(arguments),
                          .answer = std::move(channel),
                          .app = bridge.app,
                          // The relay reads either form of answer, whatever form the call came in.
                          .answer_form = json::Writer::ByteArrayForm::Attached});
}

} // namespace reeltwine::gtk
