#include "shell/windows/start_up.h"

#include "app_base/app_handle.h"
#include "common/output.h"
#include "lib/context_thread.h"
#include "lib/dispatcher.h"
#include "lib/native_settings.h"
#include "lib/setup_app.h"
#include "platform/executable_path.h"
#include "platform/files.h"
#include "platform/windows/common/wide_text.h"
#include "platform/windows/hresult_text.h"
#include "shell/assets/embedded_page.h"
#include "shell/bridge/page_scripts.h"
#include "shell/fatal.h"
#include "shell/plugins/plugin_calls.h"
#include "shell/windows/desktop.h"
#include "shell/windows/environment_options.h"
#include "shell/windows/web_message_relay.h"
#include "shell/windows/web_view_handler.h"
#include "shell/windows/web_view_loader.h"
#include "shell/windows/web_view_window.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace reeltwine::windows_shell {

namespace {

using EnvironmentCompleted = CompletionHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                               ICoreWebView2Environment*>;

struct Shell {
    ApplicationContext context;
    AppHandle app;
    std::unique_ptr<WebViewWindow> window;
    platform::ComPointer<ICoreWebView2Environment> environment;
    bool web_view_asked;
};

// Both plugins, as on Linux: a granted command goes to them, the rest to the program's own.
PageCallRoute plugin_route(ApplicationContext const& context)
{
    auto services = std::make_shared<PluginServices const>(PluginServices{
        .open_url = &open_with_default_application,
        .reveal_item = &reveal_in_file_manager,
        .file_scope = context.permissions.file_scope,
    });
    return [services, permissions = context.permissions](PageCall call) {
        route_page_call(std::move(call), RegisteredPlugins{.opener = true, .file_system = true}, permissions, services,
                        &handle_page_call);
    };
}

PageStart page_start(ApplicationContext const& context, AppHandle app)
{
    // The page's world defines the bridge; the relay after it carries its calls as web messages.
    std::string const page_world = bridge::page_world_script(context.settings.ad_site_origin,
                                                             bridge::LinkHandling::OpenOtherOriginsWithOpener);
    return PageStart{
        .address = wide_from_utf8(bridge::app_page_url(context.windows.front().page)),
        .document_scripts = {wide_from_utf8(for_app_top_level_only(page_world)), wide_from_utf8(web_message_relay_script())},
        .assets = context.assets,
        .route = plugin_route(context),
        .app = std::move(app),
    };
}

// The window and the environment come in either order (the loader may call back inside
// the factory's call or later from the loop): the web view is asked for once both are there.
void attach_web_view_when_ready(Shell& shell)
{
    if (!shell.window || !shell.environment || shell.web_view_asked)
        return;
    shell.web_view_asked = true;
    shell.window->attach_web_view(
        *shell.environment.get(), page_start(shell.context, shell.app),
        [&shell] {
            auto set_up = setup_app(shell.app);
            if (set_up.is_error())
                fatal(setup_failure, set_up.error().message);
        },
        [](std::string cause) { fatal(setup_failure, cause); });
}

void start_environment(Shell& shell)
{
    auto create_environment = load_web_view_loader();
    if (create_environment.is_error())
        fatal(application_failure, create_environment.error().message);

    // The web view's own data (page storage among it) lives in the app's data folder.
    auto const data_folder = platform::application_data_folder(shell.context.package.identifier);
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error || !std::filesystem::is_directory(data_folder))
        fatal(application_failure, "cannot create the web view's data folder \"" + files::utf8_from_path(data_folder) +
                                       "\": " + (error ? error.message() : "not a folder"));

    auto* handler = EnvironmentCompleted::create(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&shell](HRESULT result, ICoreWebView2Environment* environment) {
            if (FAILED(result) || !environment)
                fatal(application_failure, "cannot start the web view: " +
                                               platform::hresult_text(FAILED(result) ? result : E_POINTER));
            environment->AddRef();
            *shell.environment.out() = environment;
            attach_web_view_when_ready(shell);
            return S_OK;
        });
    auto options = app_environment_options();
    HRESULT const started = create_environment.value()(nullptr, data_folder.c_str(), options.get(), handler);
    handler->Release();
    if (FAILED(started))
        fatal(application_failure, "cannot start the web view: " + platform::hresult_text(started));
}

ApplicationContext context_thread_main() { return generated_context(embedded_page_assets()); }

} // namespace

void run()
{
    auto context = build_context_on_own_thread(&context_thread_main);
    install_native_settings(context.settings);
    auto resource_dir = default_resource_dir();
    if (resource_dir.is_error())
        fatal(application_failure, "cannot find the resource folder: " + resource_dir.error().message);
    auto settings = context.settings;
    Shell shell{
        .context = std::move(context),
        .app = AppHandle(std::make_shared<Application const>(
            Application{.resource_dir = resource_dir.release_value(), .settings = std::move(settings)})),
        .window = nullptr,
        .environment = {},
        .web_view_asked = false,
    };
    // The web view wants a single-threaded apartment on the window's thread.
    HRESULT const com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com))
        fatal(application_failure, "cannot start COM: " + platform::hresult_text(com));
    start_environment(shell);
    // The window is there from the loop's start, whether or not its web view ever comes.
    auto created = WebViewWindow::create(shell.context.windows.front());
    if (created.is_error())
        fatal(setup_failure, created.error().message);
    shell.window = created.release_value();
    // A window without its icon still works: the system's stands in.
    (void)shell.window->show_icon(shell.context.default_window_icon_rgba);
    attach_web_view_when_ready(shell);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    exit_process(0);
}

} // namespace reeltwine::windows_shell
