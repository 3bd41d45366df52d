/*
 * Starts a child program for a test with its standard input on a pipe the test writes and its
 * output and error streams in files created or emptied for it, then lets the test write, close the
 * input, wait with a limit or kill. The child's environment is the test's own, less the entries
 * matching `left_out` prefixes or names that `environment` sets, followed by those settings.
 * `m_exit_code` is set once the child is known to have ended, was killed or could not start, and
 * wait and kill check it first, so a child is reaped once. The destructor closes the input, kills
 * a child with no recorded exit code without waiting for it to end on its own, then releases the
 * process handle.
 */
#pragma once

#include "support/test_pipe.h"
#include "support/windows_api.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "platform/windows/common/wide_text.h"
#include "platform/windows/runtime/command_line.h"
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Read by `start` to copy the test's own environment for the child.
extern char** environ;
#endif

namespace reeltwine::test {

struct TestProcessOptions {
    std::vector<std::string> arguments;       // the first: the program's full path
    std::filesystem::path standard_output;    // a file, created or emptied
    std::filesystem::path standard_error;     // a file, created or emptied
    // Matched as plain prefixes of whole `NAME=value` entries, so a prefix `FOO` also drops
    // `FOOBAR=1`.
    std::vector<std::string> left_out;        // the test's variables that start so are not passed on
    std::vector<std::pair<std::string, std::string>> environment; // set for the child
};

// A program the test starts with its standard input on a pipe the test writes and its
// other two streams in files. Started by hand, one form per system: the test must own
// the child's streams exactly, and the run time's process code is what some tests test.
// A child still running when this goes is killed.
class TestProcess {
public:
    explicit TestProcess(TestProcessOptions const& options) { start(options); }
    ~TestProcess()
    {
        close_input();
        if (!m_exit_code)
            kill_and_wait();
        release();
    }
    TestProcess(TestProcess const&) = delete;
    TestProcess& operator=(TestProcess const&) = delete;

    bool started() const { return m_started; }
    int pid() const;

    // All of `text`; false once the child stopped reading for good.
    bool write(std::string_view text);
    void close_input();
    // The exit code once the child ended within `limit`; none while it runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    void kill_and_wait();

private:
    void start(TestProcessOptions const& options);
    void release();

    // `entry` is `NAME=value`; a name the child gets a new value for is matched with its `=`, so
    // setting `TMP` drops `TMP=...` but keeps `TMPDIR=...`, and the child sees one entry per name.
    static bool is_left_out(std::string_view entry, TestProcessOptions const& options)
    {
        for (auto const& prefix : options.left_out) {
            if (entry.starts_with(prefix))
                return true;
        }
        for (auto const& [name, value] : options.environment) {
            if (entry.starts_with(name + "="))
                return true;
        }
        return false;
    }

    bool m_started = false;
    // -1 when the child could not start or was killed, and on Linux also when a signal ended it.
    std::optional<int> m_exit_code;
#ifdef _WIN32
    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;
#else
    pid_t m_pid = -1;
    int m_input = -1;
#endif
};

#ifdef _WIN32

namespace detail {

inline HANDLE inherited_file(std::filesystem::path const& path)
{
    // Inheritable so the child can hold it as a standard stream; `CREATE_ALWAYS` empties an
    // existing file.
    SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace detail

inline void TestProcess::start(TestProcessOptions const& options)
{
    std::vector<std::wstring> arguments;
    for (auto const& argument : options.arguments)
        arguments.push_back(wide_from_utf8(argument));
    std::wstring command = runtime::detail::command_line(arguments.front(), {arguments.begin() + 1, arguments.end()});

    // The environment block: the test's own, sorted as the system keeps it, with the changes.
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a run of nul-ended entries closed by an empty one, so a zero first
        // character ends the walk.
        for (wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
            if (!is_left_out(utf8_from_wide(entry), options))
                entries.emplace_back(entry);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (auto const& [name, value] : options.environment)
        entries.push_back(wide_from_utf8(name + "=" + value));
    std::wstring environment;
    for (auto const& entry : entries)
        environment += entry + L'\0';
    // Each entry carries its own nul; this one closes the block.
    environment += L'\0';

    SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    HANDLE input_read = nullptr;
    // Both ends come out inheritable; the write end is then made non-inheritable so the child
    // holds no writer of its own input, else it would never see the input end.
    if (!::CreatePipe(&input_read, &m_input, &inherited, 0))
        return;
    ::SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    HANDLE output = detail::inherited_file(options.standard_output);
    HANDLE error = detail::inherited_file(options.standard_error);

    // Only the three standard handles reach the child.
    HANDLE handles[] = {input_read, output, error};
    // The first call only reports the size the attribute list needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributes(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    ::InitializeProcThreadAttributeList(list, 1, 0, &size);
    ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input_read;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    // Inheritance must be on for the standard handles to reach the child, but the handle list
    // limits it to those three.
    m_started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                 environment.data(), nullptr, &startup.StartupInfo, &process);
    ::DeleteProcThreadAttributeList(list);
    // The child has its own copies; the test keeps only the write end, and this runs whether or
    // not the start succeeded.
    for (HANDLE handle : handles)
        ::CloseHandle(handle);
    if (!m_started) {
        // Marks the failure so the destructor kills nothing and `wait_for` answers -1 at once.
        m_exit_code = -1;
        return;
    }
    ::CloseHandle(process.hThread);
    m_process = process.hProcess;
}

inline bool TestProcess::write(std::string_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        // A closed input (null) or a write that moves nothing counts as a reader gone for good.
        if (!m_input || !::WriteFile(m_input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

inline void TestProcess::close_input()
{
    if (m_input)
        ::CloseHandle(std::exchange(m_input, nullptr));
}

inline std::optional<int> TestProcess::wait_for(std::chrono::milliseconds limit)
{
    // The limit is passed in milliseconds; once an exit code is recorded it is given again without
    // waiting.
    if (!m_exit_code && m_process && ::WaitForSingleObject(m_process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(m_process, &code);
        m_exit_code = static_cast<int>(code);
    }
    return m_exit_code;
}

inline void TestProcess::kill_and_wait()
{
    if (m_exit_code || !m_process)
        return;
    ::TerminateProcess(m_process, 1);
    ::WaitForSingleObject(m_process, INFINITE);
    // -1 is recorded, not the code 1 the process was ended with, matching the Linux form.
    m_exit_code = -1;
}

inline int TestProcess::pid() const { return m_process ? static_cast<int>(::GetProcessId(m_process)) : -1; }

inline void TestProcess::release()
{
    if (m_process)
        ::CloseHandle(std::exchange(m_process, nullptr));
}

#else

inline void TestProcess::start(TestProcessOptions const& options)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!is_left_out(*entry, options))
            environment.emplace_back(*entry);
    }
    for (auto const& [name, value] : options.environment)
        environment.push_back(name + "=" + value);
    // The pointers point into the strings, so both vectors must live until `posix_spawn` returns;
    // `arguments` is copied because `data()` of a const string gives no writable `char*`.
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (auto& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    auto arguments = options.arguments;
    auto argv = pointers(arguments);
    auto envp = pointers(environment);

    ::signal(SIGPIPE, SIG_IGN); // a child that died must fail the test, not kill it
    int input[2];
    // Both ends close on exec; `dup2` makes a descriptor 0 without that flag, so the child keeps
    // only its standard input and no writer of its own.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, options.standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, options.standard_error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    m_started = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // Kept even when the start failed; a write then finds no reader and gives false.
    m_input = input[1];
    if (!m_started)
        m_exit_code = -1;
}

inline bool TestProcess::write(std::string_view text) { return write_all_to(m_input, text); }

inline void TestProcess::close_input()
{
    if (m_input >= 0)
        ::close(std::exchange(m_input, -1));
}

inline std::optional<int> TestProcess::wait_for(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exit_code && m_pid > 0) {
        int status = 0;
        // `WNOHANG` returns at once while the child runs, so the loop polls every few milliseconds
        // until the deadline.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // A child ended by a signal has no exit status and counts as -1.
            m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_exit_code;
}

inline void TestProcess::kill_and_wait()
{
    // Does nothing once the child was reaped, so its pid is never signalled after it could be
    // reused.
    if (m_exit_code || m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_exit_code = -1;
}

inline int TestProcess::pid() const { return m_pid; }

// Nothing to close: `waitpid` already collected the child.
inline void TestProcess::release() {}

#endif

} // namespace reeltwine::test
