#include "platform/registration_tool.h"

#include "common/os_error.h"
#include "platform/files.h"

#include <windows.h>

namespace reeltwine::platform {

namespace {

// regsvr32.exe of the system folder by its full path: a search would try the current and
// the executable's folders first, where anyone may have put a program of that name.
Result<std::filesystem::path> system_regsvr32()
{
    wchar_t folder[MAX_PATH + 1];
    UINT const length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return Error{os_error_text(static_cast<int>(::GetLastError()))};
    return std::filesystem::path(std::wstring_view(folder, length)) / L"regsvr32.exe";
}

} // namespace

Result<std::string> registration_program(std::string const& program)
{
    if (!program.empty())
        return program;
    return files::utf8_from_path(TRY(system_regsvr32()));
}

} // namespace reeltwine::platform
