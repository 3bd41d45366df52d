// The window program with WebKit automation allowed, for WebDriver tests only. Beside
// the product's start-up it takes the headless host's --resources DIR and
// --setting NAME=VALUE options (and --context-failure MESSAGE for the fatal path), and
// --video-device NAME=NODE, repeatable, which puts canned cameras in place of the machine's.
#include "common/output.h"
#include "platform/linux/v4l2_devices.h"
#include "shell/gtk/start_up.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// NAME=NODE, split at the last '=' (camera names may hold one, device paths do not).
std::optional<reeltwine::platform::v4l2::CaptureDevice> canned_device(std::string_view text)
{
    auto equals = text.rfind('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == text.size())
        return std::nullopt;
    return reeltwine::platform::v4l2::CaptureDevice{.name = std::string(text.substr(0, equals)),
                                                     .node = std::string(text.substr(equals + 1))};
}

} // namespace

int main(int argc, char** argv)
{
    using namespace reeltwine;
    constexpr std::string_view usage = "usage: reeltwine-automation [--resources DIR] [--setting NAME=VALUE]... "
                                       "[--context-failure MESSAGE] [--video-device NAME=NODE]...";
    StartOptions options;
    options.automation = gtk::Automation::Allowed;
    Settings probe = default_settings();
    std::vector<platform::v4l2::CaptureDevice> cameras;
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
        } else if (option == "--video-device") {
            auto device = canned_device(value);
            if (!device) {
                print_err("a video device is NAME=NODE, got: " + std::string(value));
                exit_process(2);
            }
            cameras.push_back(std::move(*device));
        } else if (option == "--context-failure") {
            options.context_failure = std::string(value);
        } else {
            print_err("unknown option " + std::string(option) + "\n" + std::string(usage));
            exit_process(2);
        }
    }
    if (!cameras.empty())
        platform::v4l2::use_canned_capture_devices(std::move(cameras));
    run(options);
}
