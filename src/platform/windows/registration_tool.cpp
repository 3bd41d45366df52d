#include "platform/registration_tool.h"

#include "common/os_error.h"
#include "platform/files.h"
#include "runtime/child_process.h"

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

Result<RegistrationExit> run_registration_tool(std::string const& program,
                                               std::filesystem::path const& dll)
{
    std::string tool = program;
    if (tool.empty())
        tool = files::utf8_from_path(TRY(system_regsvr32()));
    // Children start without a console window; standard output is captured and dropped.
    auto captured = TRY(runtime::run_and_capture({
        .program = std::move(tool),
        .arguments = {"/s", files::argument_from_path(dll)},
        .lookup = runtime::ProgramLookup::ExactPath,
    }));
    return RegistrationExit{
        .succeeded = captured.status.success(),
        .standard_error = std::move(captured.standard_error),
    };
}

} // namespace reeltwine::platform
