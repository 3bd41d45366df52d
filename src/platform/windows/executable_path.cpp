#include "platform/executable_path.h"

#include "common/os_error.h"
#include "platform/windows/common/wide_text.h"

#include <memory>
#include <string>
#include <windows.h>
#include <shlobj.h>

namespace reeltwine::platform {

namespace {

struct TaskMemoryRelease {
    void operator()(wchar_t* memory) const { ::CoTaskMemFree(memory); }
};

std::filesystem::path known_folder(KNOWNFOLDERID const& folder_id)
{
    wchar_t* folder = nullptr;
    HRESULT const result = ::SHGetKnownFolderPath(folder_id, KF_FLAG_DEFAULT, nullptr, &folder);
    std::unique_ptr<wchar_t, TaskMemoryRelease> owned(folder);
    return SUCCEEDED(result) && folder ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
}

} // namespace

Result<std::filesystem::path> executable_path()
{
    // The call truncates silently at the buffer's end; grow until the path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD const length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return Error{os_error_text(static_cast<int>(::GetLastError()))};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(std::move(buffer));
        }
        if (buffer.size() >= 32768)
            return Error{os_error_text(ERROR_INSUFFICIENT_BUFFER)};
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path application_data_folder(std::string_view identifier)
{
    // The user's local application data: per machine, never roamed to other machines.
    return known_folder(FOLDERID_LocalAppData) / wide_from_utf8(identifier);
}

std::vector<std::filesystem::path> application_folders(std::string_view identifier)
{
    // Configuration roams with the user; data and cache share the local folder.
    return {application_data_folder(identifier), known_folder(FOLDERID_RoamingAppData) / wide_from_utf8(identifier)};
}

} // namespace reeltwine::platform
