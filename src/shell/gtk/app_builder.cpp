#include "shell/gtk/app_builder.h"

#include "common/output.h"
#include "platform/executable_path.h"
#include "shell/assets/asset_resolution.h"
#include "shell/downloads.h"
#include "shell/gtk/desktop.h"
#include "shell/plugins/plugin_calls.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <system_error>

namespace reeltwine::gtk {

namespace {

// Everything the window layer's callbacks reach. It lives in run()'s frame, which is
// never left: the process ends inside the event loop.
struct Shell {
    ApplicationContext context;
    AppHandle app;
    PageCallHandler page_call_handler = nullptr;
    SetupHook setup_hook = nullptr;
    std::optional<bridge::LinkHandling> opener;
    bool file_system = false;
    std::shared_ptr<PluginServices const> plugins;
    Automation automation = Automation::Off;
    WebKitWebContext* web_context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
};

[[noreturn]] void fatal(std::string_view message, std::string_view cause)
{
    print_err(std::string(message) + ": " + std::string(cause));
    exit_process(101);
}

template <class T>
struct GFree {
    void operator()(T* pointer) const { g_free(pointer); }
};
using GString_ = std::unique_ptr<gchar, GFree<gchar>>;

// --- asset protocol ---

void serve_asset(WebKitURISchemeRequest* request, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    char const* path = webkit_uri_scheme_request_get_path(request);
    auto served = resolve_asset_request(*shell.context.assets, path ? path : "");
    if (served.is_error()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); },
                                              bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// --- page bridge ---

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
        text = GString_(jsc_value_to_string(element)).get();
    if (element)
        g_object_unref(element);
    return text;
}

void route_page_call(Shell& shell, PageCall call)
{
    std::string_view name = call.command;
    if (name.starts_with("plugin:")) {
        bool registered = (name.starts_with("plugin:opener|") && shell.opener) ||
                          (name.starts_with(fs_command_prefix) && shell.file_system);
        if (registered && !is_permitted_plugin_command(shell.context.permissions, name)) {
            call.answer.answer(Answer::failure(std::string(name) + " not allowed"));
            return;
        }
        if (registered && dispatch_plugin_call(call, shell.plugins))
            return;
    }
    shell.page_call_handler(std::move(call));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    auto channel = reply_channel(reply, jsc_value_get_context(message));

    // Only the relay of the app's own top-level page holds the handler; the page's
    // address is checked as well, so a page the view was led to cannot call.
    char const* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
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
    route_page_call(shell, PageCall{.command = std::move(*command),
                                    .payload = JsonArguments{std::move(*arguments)},
                                    .answer = std::move(channel),
                                    .app = shell.app});
    return TRUE;
}

WebKitUserContentManager* bridge_content_manager(Shell& shell)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string pattern(bridge::app_url_pattern);
    char const* allow_list[] = {pattern.c_str(), nullptr};
    auto links = shell.opener.value_or(bridge::LinkHandling::LeaveToThePage);
    std::string page_script = bridge::page_world_script(shell.context.settings.ad_site_origin, links);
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
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &shell);
    return content;
}

// --- downloads ---

gboolean decide_download_destination(WebKitDownload* download, gchar* suggested_name, gpointer)
{
    auto folder = user_download_folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto path = unused_download_path(folder, suggested_name ? suggested_name : "");
    GString_ uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_download_destination), nullptr);
}

// --- window ---

WebKitWebView* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // one window only: links for new windows go to the opener
}

void on_view_close(WebKitWebView*, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (shell.window)
        gtk_widget_destroy(shell.window);
}

void on_window_destroy(GtkWidget*, gpointer)
{
    exit_process(0);
}

Result<void> create_main_window(Shell& shell)
{
    if (shell.context.windows.size() != 1)
        return Error{"the application context must list exactly one window"};
    auto const& config = shell.context.windows.front();
    auto data_folder = platform::application_data_folder(shell.context.package.identifier);
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error || !std::filesystem::is_directory(data_folder))
        return Error{"cannot create the web view's data folder \"" + data_folder.string() + "\": " +
                     (error ? error.message() : "not a folder")};

    WebKitUserContentManager* content = bridge_content_manager(shell);
    GObject* view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                          "user-content-manager", content, "is-controlled-by-automation",
                                          shell.automation == Automation::Allowed, nullptr));
    g_object_unref(content);
    if (!view)
        return Error{"cannot create the web view"};
    shell.view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(shell.view, "create", G_CALLBACK(on_create_web_view), &shell);
    g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!shell.window)
        return Error{"cannot create the window \"" + config.label + "\""};
    gtk_widget_set_name(shell.window, config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(shell.window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(shell.window), static_cast<int>(config.width),
                                static_cast<int>(config.height));
    auto const& icon = shell.context.default_window_icon_rgba;
    if (icon.size() == 16 * 16 * 4) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4,
                                                     nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(shell.window), pixbuf);
        g_object_unref(pixbuf);
    }
    g_signal_connect(shell.window, "destroy", G_CALLBACK(on_window_destroy), &shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    gtk_widget_show_all(shell.window);
    std::string page_uri = std::string(bridge::app_origin) + "/" + config.page;
    webkit_web_view_load_uri(shell.view, page_uri.c_str());
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));
    return {};
}

gboolean on_ready(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (!shell.view) {
        auto created = create_main_window(shell);
        if (created.is_error())
            fatal("Failed to setup app", created.error().message);
    }
    if (shell.setup_hook) {
        auto set_up = shell.setup_hook(shell.app);
        if (set_up.is_error())
            fatal("Failed to setup app", set_up.error().message);
    }
    return G_SOURCE_REMOVE;
}

// --- automation (test executable only) ---

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (!shell.view) {
        auto created = create_main_window(shell);
        if (created.is_error())
            fatal("Failed to setup app", created.error().message);
    }
    return shell.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell.context.package.product_name.c_str());
    auto const& version = shell.context.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), &shell);
}

std::filesystem::path user_cache_folder(std::string const& identifier)
{
    return std::filesystem::path(g_get_user_cache_dir()) / identifier;
}

} // namespace

AppBuilder& AppBuilder::register_opener_plugin(bridge::LinkHandling links)
{
    m_opener = links;
    return *this;
}

AppBuilder& AppBuilder::register_file_system_plugin()
{
    m_file_system = true;
    return *this;
}

AppBuilder& AppBuilder::on_page_call(PageCallHandler handler)
{
    m_page_call_handler = handler;
    return *this;
}

AppBuilder& AppBuilder::on_setup(SetupHook hook)
{
    m_setup_hook = hook;
    return *this;
}

AppBuilder& AppBuilder::set_automation(Automation automation)
{
    m_automation = automation;
    return *this;
}

void AppBuilder::run(ApplicationContext context, std::filesystem::path resource_dir)
{
    // The window's class names the product (the desktop entry matches it), whichever
    // program runs the window.
    g_set_prgname(context.package.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        char const* display = g_getenv("DISPLAY");
        char const* wayland = g_getenv("WAYLAND_DISPLAY");
        fatal("error while running the application",
              (display && *display) || (wayland && *wayland)
                  ? "cannot open the display " + std::string(display && *display ? display : wayland)
                  : std::string("no display to open (DISPLAY and WAYLAND_DISPLAY are not set)"));
    }
    if (!m_page_call_handler)
        fatal("error while running the application", "no handler of page calls is installed");

    auto settings = context.settings;
    Shell shell{
        .context = std::move(context),
        .app = AppHandle(std::make_shared<Application const>(
            Application{.resource_dir = std::move(resource_dir), .settings = std::move(settings)})),
        .page_call_handler = m_page_call_handler,
        .setup_hook = m_setup_hook,
        .opener = m_opener,
        .file_system = m_file_system,
        .plugins = nullptr,
        .automation = m_automation,
    };
    shell.plugins = std::make_shared<PluginServices const>(PluginServices{
        .open_url = &open_with_default_application,
        .reveal_item = &reveal_in_file_manager,
        .file_scope = shell.context.permissions.file_scope,
    });

    auto const& identifier = shell.context.package.identifier;
    auto data_folder = platform::application_data_folder(identifier);
    auto cache_folder = user_cache_folder(identifier);
    // A lasting (not ephemeral) profile in the app's data folder: local storage
    // survives restarts.
    WebKitWebsiteDataManager* data_manager = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_folder.c_str(),
                     "base-cache-directory", cache_folder.c_str(), nullptr));
    shell.web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    if (!shell.web_context)
        fatal("error while running the application", "cannot create the web context");

    std::string scheme(bridge::app_scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
    // Secure and CORS-enabled, never "local": a local scheme blocks module scripts.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(shell.web_context, scheme.c_str(), &serve_asset, &shell, nullptr);
    g_signal_connect(shell.web_context, "download-started", G_CALLBACK(on_download_started), &shell);

    if (m_automation == Automation::Allowed) {
        webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
        g_signal_connect(shell.web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
    }

    g_idle_add_full(G_PRIORITY_HIGH, &on_ready, &shell, nullptr);
    gtk_main();
    exit_process(0);
}

} // namespace reeltwine::gtk
