/*
 * Runs the GTK 3 and WebKitGTK window layer. AppBuilder's registration calls only record choices.
 * run() initialises GTK, builds the Shell in its own frame, creates a lasting web context with the
 * app scheme and downloads, schedules on_ready and enters gtk_main. The single window and view are
 * created by on_ready or by an automation session's create-web-view request, whichever comes
 * first, and on_ready then runs the setup hook. Every callback reaches the Shell through a raw
 * pointer, which stays valid only because run() never returns. Closing the window exits with 0;
 * any setup failure exits with 101 through fatal().
 */
#include "shell/gtk/app_builder.h"

#include "common/output.h"
#include "platform/executable_path.h"
#include "platform/graphics.h"
#include "shell/fatal.h"
#include "shell/gtk/asset_protocol.h"
#include "shell/gtk/desktop.h"
#include "shell/gtk/download_destination.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/web_view_settings.h"
#include "shell/plugins/plugin_calls.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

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
    // Set only when the opener plugin is registered: its presence marks the plugin for routing,
    // and its value picks the page script's link handling.
    std::optional<bridge::LinkHandling> opener;
    bool file_system = false;
    std::shared_ptr<PluginServices const> plugins;
    Automation automation = Automation::Off;
    // Its route lambda calls back into this Shell by reference.
    PageBridge bridge;
    WebKitWebContext* web_context = nullptr;
    GtkWidget* window = nullptr;
    // Null until create_main_window succeeds, and so the mark of whether the window exists yet.
    WebKitWebView* view = nullptr;
};

#ifdef GDK_WINDOWING_X11
// Xlib ends the process with exit code 1 when the display goes away; for us a lost display
// is a fatal error of the window's event handling like any other.
int on_display_lost(Display* display)
{
    // fatal never returns, so Xlib's own exit with code 1 after this handler is never reached and
    // the process ends with 101.
    fatal(application_failure,
          "lost the connection to the display " + std::string(DisplayString(display)));
}
#endif

void route_page_call(Shell& shell, PageCall call)
{
    // The plugin flags are rebuilt from the Shell for each call, together with the context's
    // permissions, the plugin services and the program's handler.
    reeltwine::route_page_call(std::move(call), RegisteredPlugins{.opener = shell.opener.has_value(), .file_system = shell.file_system},
                               shell.context.permissions, shell.plugins, shell.page_call_handler);
}

WebKitWebView* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    // A null return tells WebKit not to create any view for window.open or target="_blank".
    return nullptr; // one window only: links for new windows go to the opener
}

void on_view_close(WebKitWebView*, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    // The view's close request (window.close()) destroys the window, which in turn ends the
    // process through on_window_destroy.
    if (shell.window)
        gtk_widget_destroy(shell.window);
}

void on_window_destroy(GtkWidget*, gpointer)
{
    // Exits here, so gtk_main never returns and no code after the event loop runs while callbacks
    // could still use the Shell.
    exit_process(0);
}

Result<void> create_main_window(Shell& shell)
{
    // Only one window is supported: an empty list or two entries fail setup.
    if (shell.context.windows.size() != 1)
        return Error{"the application context must list exactly one window"};
    auto const& config = shell.context.windows.front();
    auto data_folder = platform::application_data_folder(shell.context.package.identifier);
    std::error_code error;
    // The data folder is created here with an error_code, so a failure becomes an Error. The
    // is_directory check catches an existing file at that path ("not a folder").
    std::filesystem::create_directories(data_folder, error);
    if (error || !std::filesystem::is_directory(data_folder))
        return Error{"cannot create the web view's data folder \"" + data_folder.string() + "\": " +
                     (error ? error.message() : "not a folder")};

    WebKitUserContentManager* content = create_bridge_content_manager(shell.bridge);
    GObject* view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                          "user-content-manager", content, "is-controlled-by-automation",
                                          shell.automation == Automation::Allowed, nullptr));
    // The view keeps its own reference to the content manager, so the reference
    // create_bridge_content_manager returned is dropped.
    g_object_unref(content);
    if (!view)
        return Error{"cannot create the web view"};
    shell.view = WEBKIT_WEB_VIEW(view);
    // The bridge gets the view only once it exists; it is null in the PageBridge built by run().
    shell.bridge.view = shell.view;
    // Without a GPU, WebKit's compositing runs OpenGL emulated on the CPU, at about twice the
    // CPU time of plain painting for the playing page: paint on the CPU instead.
    if (!platform::has_gpu_renderer())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(shell.view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    keep_timers_running_while_hidden(webkit_web_view_get_settings(shell.view));
    // Both signals are connected before any page loads, so the first page's new-window and close
    // requests are already handled.
    g_signal_connect(shell.view, "create", G_CALLBACK(on_create_web_view), &shell);
    g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!shell.window)
        return Error{"cannot create the window \"" + config.label + "\""};
    gtk_widget_set_name(shell.window, config.label.c_str());
    gtk_window_set_title(GTK_WINDOW(shell.window), config.title.c_str());
    // Width and height are narrowed to int for GTK.
    gtk_window_set_default_size(GTK_WINDOW(shell.window), static_cast<int>(config.width),
                                static_cast<int>(config.height));
    auto const& icon = shell.context.default_window_icon_rgba;
    // Only an RGBA icon of exactly 16 × 16 × 4 = 1024 bytes is used; any other size leaves GTK's
    // default icon.
    if (icon.size() == 16 * 16 * 4) {
        // The pixbuf borrows the icon's bytes without copying (no destroy function), so the
        // context's icon vector, kept in the Shell, must outlive it; the row stride is 16 × 4 =
        // 64.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4,
                                                     nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(shell.window), pixbuf);
        // gtk_window_set_icon keeps its own reference, so this one can be released.
        g_object_unref(pixbuf);
    }
    g_signal_connect(shell.window, "destroy", G_CALLBACK(on_window_destroy), &shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    gtk_widget_show_all(shell.window);
    std::string const page_uri = bridge::app_page_url(config.page);
    webkit_web_view_load_uri(shell.view, page_uri.c_str());
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));
    return {};
}

// Runs once, as a high-priority idle source. The view may already exist if an automation session
// asked for it first.
gboolean on_ready(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (!shell.view) {
        auto created = create_main_window(shell);
        if (created.is_error())
            fatal(setup_failure, created.error().message);
    }
    // The setup hook runs only after the window exists; its failure ends the process with 101.
    if (shell.setup_hook) {
        auto set_up = shell.setup_hook(shell.app);
        if (set_up.is_error())
            fatal(setup_failure, set_up.error().message);
    }
    return G_SOURCE_REMOVE;
}

// Automation (the test executable only): WebDriver's session drives the main view.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    // May run before on_ready. Whichever comes first creates the view, and both then use the same
    // one.
    if (!shell.view) {
        auto created = create_main_window(shell);
        if (created.is_error())
            fatal(setup_failure, created.error().message);
    }
    return shell.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    // Gives the WebDriver session the product's name and its major, minor and patch version.
    webkit_application_info_set_name(info, shell.context.package.product_name.c_str());
    auto const& version = shell.context.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(version.major), static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), &shell);
}

// Only names the cache folder under the user's cache directory; it is not created here.
std::filesystem::path user_cache_folder(std::string const& identifier)
{
    return std::filesystem::path(g_get_user_cache_dir()) / identifier;
}

} // namespace

// Only records the choice; a later call replaces it. Like the other registration methods, it
// returns the builder for chaining.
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
    // gtk_init_check fails when no display can be opened. The message names DISPLAY when it is set
    // and otherwise WAYLAND_DISPLAY, e.g. "cannot open the display :1".
    if (!gtk_init_check(nullptr, nullptr)) {
        char const* display = g_getenv("DISPLAY");
        char const* wayland = g_getenv("WAYLAND_DISPLAY");
        fatal(application_failure,
              (display && *display) || (wayland && *wayland)
                  ? "cannot open the display " + std::string(display && *display ? display : wayland)
                  : std::string("no display to open (DISPLAY and WAYLAND_DISPLAY are not set)"));
    }
    // Checked before anything is built, because every page call needs this handler.
    if (!m_page_call_handler)
        fatal(application_failure, "no handler of page calls is installed");
#ifdef GDK_WINDOWING_X11
    // The Xlib handler is installed only when the default display is X11, not under Wayland.
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        XSetIOErrorHandler(&on_display_lost);
#endif

    AppHandle app(std::make_shared<Application const>(
        Application{.resource_dir = std::move(resource_dir), .settings = context.settings}));
    // Copied out before the Shell initialiser moves context, because the bridge's field comes
    // after .context in that initialiser.
    std::string ad_site_origin = context.settings.ad_site_origin;
    // The route lambda captures shell while shell is still being initialised; it is only called
    // later, from the event loop.
    Shell shell{
        .context = std::move(context),
        .app = app,
        .page_call_handler = m_page_call_handler,
        .setup_hook = m_setup_hook,
        .opener = m_opener,
        .file_system = m_file_system,
        .plugins = nullptr,
        .automation = m_automation,
        .bridge = PageBridge{
            .ad_site_origin = std::move(ad_site_origin),
            .links = m_opener.value_or(bridge::LinkHandling::LeaveToThePage),
            .app = app,
            .route = [&shell](PageCall call) { route_page_call(shell, std::move(call)); },
            .view = nullptr,
        },
    };
    // Built after the Shell because file_scope is read from the context already moved into it.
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
    // The web context keeps its own reference to the data manager.
    g_object_unref(data_manager);
    if (!shell.web_context)
        fatal(application_failure, "cannot create the web context");

    // The asset table and the bridge must outlive the web context; both live in the Shell, which
    // run() never leaves.
    register_asset_protocol(shell.web_context, *shell.context.assets, shell.bridge);
    save_downloads_in_download_folder(shell.web_context);

    // Automation is allowed only for Automation::Allowed, so the normal program never exposes a
    // WebDriver session.
    if (m_automation == Automation::Allowed) {
        webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
        g_signal_connect(shell.web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
    }

    // G_PRIORITY_HIGH makes on_ready run ahead of default-priority events once gtk_main starts.
    g_idle_add_full(G_PRIORITY_HIGH, &on_ready, &shell, nullptr);
    gtk_main();
    // Reached only if the event loop returns.
    exit_process(0);
}

} // namespace reeltwine::gtk
