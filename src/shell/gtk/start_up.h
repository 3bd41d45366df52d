#pragma once

#include "shell/gtk/app_builder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reeltwine {

// What only the test executable may change; the product starts with the defaults and
// reads no argument, environment variable or file of its own.
struct StartOptions {
    gtk::Automation automation = gtk::Automation::Off;
    std::optional<std::filesystem::path> resource_dir;
    // NAME=VALUE pairs laid over the context's settings (names already checked).
    std::vector<std::pair<std::string, std::string>> settings;
    // Makes building the context fail with this message (tests of the fatal path).
    std::optional<std::string> context_failure;
};

// The start-up sequence: builder, opener then file-system plugin, the page-call
// handler, the set-up hook, the context built on its own thread, then the window event
// loop on this thread. Never returns.
[[noreturn]] void run(StartOptions const& options = {});

} // namespace reeltwine
