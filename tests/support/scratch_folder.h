#pragma once

#include "common/uuid.h"

#include <filesystem>
#include <system_error>

namespace reeltwine::test {

// A fresh folder under the system's temporary folder, removed with everything in it when dropped.
class ScratchFolder {
public:
    // Its name is `name`, a dash and a UUID; a test of paths gives a name of other scripts.
    explicit ScratchFolder(std::filesystem::path const& name = "reeltwine")
        : m_path(std::filesystem::temp_directory_path() / name)
    {
        m_path += "-" + new_uuid_v4();
        std::filesystem::create_directories(m_path);
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace reeltwine::test
