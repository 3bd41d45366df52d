/*
 * Starts the GTK application: run registers the plugins and handlers on the builder, builds the
 * application context on a separate thread through context_thread_main, installs its settings,
 * finds the resource folder and hands everything to the builder's run.
 */
#include "shell/gtk/start_up.h"

#include "common/output.h"
#include "common/text_format.h"
#include "lib/context_thread.h"
#include "lib/dispatcher.h"
#include "lib/native_settings.h"
#include "lib/setup_app.h"
#include "shell/assets/embedded_page.h"

#include <stdexcept>

namespace reeltwine {

namespace {

// Runs on the context thread; a test-set failure throws first, then each NAME=VALUE pair is
// applied in order, and the first refused pair throws its message.
ApplicationContext context_thread_main(StartOptions const& options)
{
    if (options.context_failure)
        throw std::runtime_error(*options.context_failure);
    auto context = generated_context(embedded_page_assets());
    for (auto const& [name, value] : options.settings) {
        auto applied = apply_setting(context.settings, name, value);
        if (applied.is_error())
            throw std::runtime_error(applied.error().message);
    }
    // Derived only after the settings are overlaid, so the file scope follows any overridden
    // values.
    context.permissions.file_scope = file_scope_for(context.settings);
    return context;
}

} // namespace

void run(StartOptions const& options)
{
    gtk::AppBuilder builder;
    builder.register_opener_plugin(bridge::LinkHandling::OpenOtherOriginsWithOpener).register_file_system_plugin();
    builder.on_page_call(&handle_page_call);
    builder.on_setup(&setup_app);

    auto context = build_context_on_own_thread([&options] { return context_thread_main(options); });
    install_native_settings(context.settings);

    std::filesystem::path resource_dir;
    if (options.resource_dir) {
        resource_dir = *options.resource_dir;
    } else {
        auto found = default_resource_dir();
        if (found.is_error()) {
            print_err("error while running the application: cannot find the resource folder: " + log_text(found.error().message));
            // With no resource folder given and none found, the process ends with code 101 after
            // the message is printed.
            exit_process(101);
        }
        resource_dir = found.release_value();
    }
    builder.set_automation(options.automation).run(std::move(context), std::move(resource_dir));
}

} // namespace reeltwine
