#include "platform/windows/runtime/process_spawn.h"

#include "common/hex_text.h"
#include "common/os_error.h"
#include "common/system_random.h"
#include "platform/windows/common/wide_text.h"
#include "platform/windows/runtime/command_line.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace reeltwine::runtime::detail {

namespace {

Error last_error() { return Error{os_error_text(static_cast<int>(::GetLastError()))}; }

// The exit code a killed child reports.
constexpr UINT terminated_exit_code = 1;

enum class Direction { ToChild, FromChild };

struct ChildStream {
    UniqueHandle child_end;  // inheritable; the parent closes it once the child has started
    UniqueHandle parent_end; // for a piped stream
};

SECURITY_ATTRIBUTES inheritable_attributes()
{
    return {.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
}

// A name nobody else holds: FILE_FLAG_FIRST_PIPE_INSTANCE refuses a name already in use.
std::wstring unique_pipe_name()
{
    std::array<std::uint8_t, 16> bytes{};
    fill_random(bytes.data(), bytes.size());
    std::string const digits = lower_hex(bytes);
    return L"\\\\.\\pipe\\reeltwine-" + std::wstring(digits.begin(), digits.end());
}

// A named pipe, since only those can be overlapped (anonymous pipes cannot). The child's
// end is always blocking, as programs expect of their standard streams.
Result<ChildStream> make_pipe(Direction direction, PipeMode pipe_mode)
{
    auto name = unique_pipe_name();
    bool const to_child = direction == Direction::ToChild;
    DWORD open_mode = (to_child ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_FIRST_PIPE_INSTANCE;
    if (pipe_mode == PipeMode::Overlapped)
        open_mode |= FILE_FLAG_OVERLAPPED;
    constexpr DWORD buffer_size = 65536;
    ChildStream stream;
    stream.parent_end.reset(::CreateNamedPipeW(name.c_str(), open_mode,
                                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                               1, buffer_size, buffer_size, 0, nullptr));
    if (!stream.parent_end.is_open())
        return last_error();
    // The attribute rights let the child ask about, and set up, its end as an anonymous
    // pipe's end would.
    auto attributes = inheritable_attributes();
    DWORD access = to_child ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    stream.child_end.reset(::CreateFileW(name.c_str(), access, 0, &attributes, OPEN_EXISTING, 0, nullptr));
    if (!stream.child_end.is_open())
        return last_error();
    return stream;
}

Result<ChildStream> plan_stream(Stdio mode, Direction direction, DWORD standard_handle, PipeMode pipe_mode)
{
    ChildStream stream;
    switch (mode) {
    case Stdio::Inherit: {
        // Our own handle may not be inheritable: the child gets an inheritable copy. A
        // process without the stream passes none on.
        HANDLE ours = ::GetStdHandle(standard_handle);
        if (ours == nullptr || ours == INVALID_HANDLE_VALUE)
            return stream;
        HANDLE copy = nullptr;
        if (!::DuplicateHandle(::GetCurrentProcess(), ours, ::GetCurrentProcess(), &copy, 0, TRUE,
                               DUPLICATE_SAME_ACCESS))
            return last_error();
        stream.child_end.reset(copy);
        return stream;
    }
    case Stdio::Null: {
        auto attributes = inheritable_attributes();
        DWORD access = direction == Direction::ToChild ? GENERIC_READ : GENERIC_WRITE;
        stream.child_end.reset(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                             OPEN_EXISTING, 0, nullptr));
        if (!stream.child_end.is_open())
            return last_error();
        return stream;
    }
    case Stdio::Piped:
        return make_pipe(direction, pipe_mode);
    }
    return stream;
}

bool names_a_folder(std::wstring_view program)
{
    return program.find_first_of(L"\\/:") != std::wstring_view::npos;
}

// As on Linux, a name alone is searched on PATH only (not in our own folder or the
// current one, as CreateProcessW would), and ExactPath never searches.
Result<std::wstring> locate_program(ChildOptions const& options)
{
    auto program = wide_from_utf8(options.program);
    if (options.lookup == ProgramLookup::ExactPath || names_a_folder(program))
        return program;
    DWORD path_size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (path_size == 0)
        return Error{os_error_text(ERROR_FILE_NOT_FOUND)};
    std::wstring path(path_size, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), path_size));
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = ::SearchPathW(path.c_str(), program.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                   found.data(), nullptr);
        if (size == 0)
            return last_error();
        if (size < found.size()) {
            found.resize(size);
            return found;
        }
        found.resize(size);
    }
}

class AttributeList {
public:
    // Lets the child inherit `handles` and nothing else.
    static Result<AttributeList> inheriting(std::vector<HANDLE>& handles)
    {
        AttributeList list;
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list.m_storage.resize(size);
        if (!::InitializeProcThreadAttributeList(list.get(), 1, 0, &size))
            return last_error();
        list.m_initialized = true;
        if (!::UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                         handles.size() * sizeof(HANDLE), nullptr, nullptr))
            return last_error();
        return list;
    }
    AttributeList(AttributeList&& other) noexcept
        : m_storage(std::move(other.m_storage)), m_initialized(std::exchange(other.m_initialized, false))
    {
    }
    AttributeList& operator=(AttributeList&&) = delete;
    ~AttributeList()
    {
        if (m_initialized)
            ::DeleteProcThreadAttributeList(get());
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data()); }

private:
    AttributeList() = default;
    std::vector<std::byte> m_storage;
    bool m_initialized = false;
};

} // namespace

Result<SpawnedProcess> spawn_process(ChildOptions const& options, PipeMode pipe_mode)
{
    auto application = TRY(locate_program(options));
    std::vector<std::wstring> arguments;
    for (auto const& argument : options.arguments)
        arguments.push_back(wide_from_utf8(argument));
    auto line = command_line(wide_from_utf8(options.program), arguments);

    auto input = TRY(plan_stream(options.stdin_mode, Direction::ToChild, STD_INPUT_HANDLE, pipe_mode));
    auto output = TRY(plan_stream(options.stdout_mode, Direction::FromChild, STD_OUTPUT_HANDLE, pipe_mode));
    auto error = TRY(plan_stream(options.stderr_mode, Direction::FromChild, STD_ERROR_HANDLE, pipe_mode));

    // Other threads may be starting children too, with their own inheritable ends open
    // meanwhile: the list keeps those out of this child, or a child would hold another's
    // pipe open and its reader would never see the end.
    std::vector<HANDLE> inherited;
    for (auto* stream : {&input, &output, &error})
        if (stream->child_end.is_open())
            inherited.push_back(stream->child_end.get());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.child_end.get();
    startup.StartupInfo.hStdOutput = output.child_end.get();
    startup.StartupInfo.hStdError = error.child_end.get();
    std::optional<AttributeList> attributes;
    if (!inherited.empty()) {
        attributes.emplace(TRY(AttributeList::inheriting(inherited)));
        startup.lpAttributeList = attributes->get();
    }

    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, !inherited.empty(),
                          CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          nullptr, &startup.StartupInfo, &started))
        return last_error();
    UniqueHandle thread(started.hThread);
    SpawnedProcess process;
    process.id = started.dwProcessId;
    process.process.reset(started.hProcess);
    process.stdin_pipe = std::move(input.parent_end);
    process.stdout_pipe = std::move(output.parent_end);
    process.stderr_pipe = std::move(error.parent_end);
    return process;
}

Result<void> terminate(void* process)
{
    if (::TerminateProcess(process, terminated_exit_code))
        return {};
    auto failure = last_error();
    // An ended child refuses to be terminated: nothing is left to do.
    if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
        return {};
    return failure;
}

void terminate_and_wait(void* process)
{
    (void)terminate(process);
    ::WaitForSingleObject(process, INFINITE);
}

Result<ExitStatus> exit_status(void* process)
{
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code))
        return last_error();
    return ExitStatus{.code = static_cast<int>(code), .signal = std::nullopt};
}

} // namespace reeltwine::runtime::detail
