/*
 * Checks the host's Windows console code through console_echo.exe, found beside this test's own
 * executable. The code must turn the wide command line into UTF-8 arguments and read standard
 * input as bytes split into lines, dropping a CR before a line feed and reporting a line over the
 * echo program's 64-byte limit as overlong.
 */
#include "platform/windows/common/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace reeltwine {
namespace {

std::wstring echo_program()
{
    std::wstring path(MAX_PATH, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    // Keeps the folder with its trailing separator; with no separator, npos + 1 wraps to 0 and
    // only the echo program's name remains.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"console_echo.exe";
}

struct Handle {
    HANDLE value = nullptr;
    ~Handle() { reset(); }
    void reset()
    {
        if (value)
            ::CloseHandle(value);
        value = nullptr;
    }
};

// Runs the echo program with `command_tail` after its name and `input` as its standard
// input; gives everything it wrote on standard output, byte for byte.
std::string run_echo(std::wstring const& command_tail, std::string const& input)
{
    SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    Handle input_read, input_write, output_read, output_write;
    // Both pipes start inheritable, and then the two ends kept here are made non-inheritable,
    // because a child holding the write end of its own input would never see that input end.
    EXPECT_TRUE(::CreatePipe(&input_read.value, &input_write.value, &inherited, 0));
    EXPECT_TRUE(::CreatePipe(&output_read.value, &output_write.value, &inherited, 0));
    ::SetHandleInformation(input_write.value, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(output_read.value, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read.value;
    startup.hStdOutput = output_write.value;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command_line = L"\"" + echo_program() + L"\" " + command_tail;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start the echo program: " << ::GetLastError();
        return {};
    }
    Handle child{process.hProcess}, thread{process.hThread};
    // Dropping this process's copies of the child's ends lets ReadFile stop once the child closes
    // its output.
    input_read.reset();
    output_write.reset();

    // Writing on another thread while this one reads keeps the two from blocking each other when a
    // pipe fills. Closing the write end afterwards is what ends the child's input.
    std::thread writer([&] {
        DWORD written = 0;
        ::WriteFile(input_write.value, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        input_write.reset();
    });
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(output_read.value, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    writer.join();
    ::WaitForSingleObject(child.value, INFINITE);
    return output;
}

TEST(HostConsoleOnWindows, ArgumentsArriveAsUtf8FromTheWideCommandLine)
{
    auto output = run_echo(L"--resources \"C:\\Vid\u00e9os\\\u65e5\u672c\" plain \"with blank\"", "");
    EXPECT_EQ(output, "arg:--resources\narg:C:\\Vid\xc3\xa9os\\\xe6\x97\xa5\xe6\x9c\xac\narg:plain\narg:with blank\n");
}

TEST(HostConsoleOnWindows, InputIsReadAsBytesAndAnswersCarryNoCr)
{
    struct Case {
        char const* name;
        std::string input;
        std::string output;
    };
    // The 100-byte line exceeds the limit of 64 that the echo program gives its LineReader.
    Case const cases[] = {
        {"a CR before each line feed is dropped", "one\r\ntwo\r\n", "line:one\nline:two\n"},
        {"0x1A ends nothing", "before\x1a" "after\r\nnext\n", "line:before\x1a" "after\nline:next\n"},
        {"a lone 0x1A line", "\x1a\nlater\n", "line:\x1a\nline:later\n"},
        {"a lone CR stays in its line", "lone\rcr\n\r\r\n", "line:lone\rcr\nline:\r\n"},
        {"the last line needs no line feed", "a\nb", "line:a\nline:b\n"},
        {"a line past the limit is refused and the next read", std::string(100, 'x') + "\r\nshort\r\n", "overlong\nline:short\n"},
    };
    for (auto const& [name, input, output] : cases)
        EXPECT_EQ(run_echo(L"", input), output) << name;
}

} // namespace
} // namespace reeltwine
