#pragma once

#include "app_base/settings.h"
#include "common/result.h"

#include <filesystem>
#include <memory>

namespace reeltwine {

// What the running application knows about itself once it has started.
struct Application {
    // Folder the application's bundled resources (ffmpeg among them) are found in.
    std::filesystem::path resource_dir;
    Settings settings;
};

// The shared, cheaply copyable handle of the running application.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<Application const> application) : m_application(std::move(application)) {}

    Result<std::filesystem::path> resource_dir() const;
    Settings const& settings() const { return m_application->settings; }

private:
    std::shared_ptr<Application const> m_application;
};

// The resource folder of an installed application: the folder of its executable.
Result<std::filesystem::path> default_resource_dir();

} // namespace reeltwine
