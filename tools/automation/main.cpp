// The window program with WebKit automation allowed, for WebDriver tests only. Beside
// the product's start-up it takes the headless host's --resources DIR and
// --setting NAME=VALUE options (and --context-failure MESSAGE for the fatal path).
#include "common/output.h"
#include "shell/gtk/start_up.h"

#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    using namespace reeltwine;
    constexpr std::string_view usage = "usage: reeltwine-automation [--resources DIR] [--setting NAME=VALUE]... "
                                       "[--context-failure MESSAGE]";
    StartOptions options;
    options.automation = gtk::Automation::Allowed;
    Settings probe = default_settings();
    for (int index = 1; index < argc; ++index) {
        std::string_view option = argv[index];
        if (index + 1 >= argc) {
            print_err("missing value after " + std::string(option) + "\n" + std::string(usage));
            exit_process(2);
        }
        std::string_view value = argv[++index];
        if (option == "--resources") {
            options.resource_dir = std::filesystem::path(value);
        } else if (option == "--setting") {
            auto equals = value.find('=');
            auto checked = equals == std::string_view::npos
                               ? Result<void>(Error{"a setting is NAME=VALUE, got: " + std::string(value)})
                               : apply_setting(probe, value.substr(0, equals), value.substr(equals + 1));
            if (checked.is_error()) {
                print_err(checked.error().message);
                exit_process(2);
            }
            options.settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (option == "--context-failure") {
            options.context_failure = std::string(value);
        } else {
            print_err("unknown option " + std::string(option) + "\n" + std::string(usage));
            exit_process(2);
        }
    }
    run(options);
}
