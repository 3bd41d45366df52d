/*
 * Windows form of run_host_program: turns the program path and arguments into UTF-16 and joins
 * them with runtime::detail::command_line. It then opens the input file, the NUL device and the
 * errors file as inheritable handles for the child's standard streams, starts the host with handle
 * inheritance on and no window, and waits for its exit code.
 */
#include "host/host_runner.h"

#include "platform/windows/runtime/command_line.h"
#include "platform/windows/common/wide_text.h"

#include <windows.h>

namespace reeltwine::testing {

namespace {

struct Handle {
    // CreateFileW reports failure with INVALID_HANDLE_VALUE rather than null, so that is the value
    // that is never closed.
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (value != INVALID_HANDLE_VALUE)
            ::CloseHandle(value);
    }
};

HANDLE inherited_file(wchar_t const* path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    return ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int run_host_program(std::vector<std::string> const& arguments, std::filesystem::path const& input,
                     std::filesystem::path const& errors)
{
    std::wstring const program = wide_from_utf8(REELTWINE_HOST_PROGRAM);
    std::vector<std::wstring> wide_arguments;
    for (auto const& argument : arguments)
        wide_arguments.push_back(wide_from_utf8(argument));
    std::wstring command = runtime::detail::command_line(program, wide_arguments);

    Handle input_file{inherited_file(input.c_str(), GENERIC_READ, OPEN_EXISTING)};
    Handle null_device{inherited_file(L"NUL", GENERIC_WRITE, OPEN_EXISTING)};
    Handle error_file{inherited_file(errors.c_str(), GENERIC_WRITE, CREATE_ALWAYS)};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_file.value;
    startup.hStdOutput = null_device.value;
    startup.hStdError = error_file.value;
    PROCESS_INFORMATION process{};
    // When the host cannot be started, -1 is returned without waiting.
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process))
        return -1;
    Handle child{process.hProcess}, thread{process.hThread};
    ::WaitForSingleObject(child.value, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.value, &code);
    // The exit code is a DWORD, so a code above INT_MAX comes out negative.
    return static_cast<int>(code);
}

} // namespace reeltwine::testing
