// A child process for the run-time tests and the child-start benchmark, the same on every
// system (Wine gives no piped output from a Linux program, so the Windows tests start this
// one). It takes its arguments as steps, in order:
//   out:TEXT, err:TEXT    write TEXT to standard output or error
//   all-bytes             write every byte value 0..255 (LF, CR and 0x1A among them) to standard output
//   fill-out:N, fill-err:N  write N bytes 'o' to standard output or 'e' to standard error
//   sleep:MS              pause
//   copy                  copy standard input to standard output until its end
//   wait-q                read standard input until a "q" (exit 0 then) or its end (exit 1 then),
//                         as a recording ffmpeg does
//   args                  write each later argument followed by a NUL byte, and end
//   exit:N                end with exit code N
//   hold-streams          (Windows) start a copy of itself that sleeps a minute holding this
//                         one's standard handles, and write its process id to standard output
// Standard streams are binary and unbuffered, so each step's bytes arrive as written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

void write(std::FILE* stream, std::string const& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

bool starts_with(std::string const& text, char const* prefix, std::string& rest)
{
    std::string head(prefix);
    if (text.compare(0, head.size(), head) != 0)
        return false;
    rest = text.substr(head.size());
    return true;
}

#if defined(_WIN32)
// A process that outlives this one with its standard handles, as a service or a console host
// started by a child can.
bool start_holder()
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep:60000";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started))
        return false;
    write(stdout, std::to_string(started.dwProcessId));
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return true;
}
#endif

int run(std::vector<std::string> const& steps)
{
    for (std::size_t index = 0; index < steps.size(); ++index) {
        auto const& step = steps[index];
        std::string value;
        if (starts_with(step, "out:", value)) {
            write(stdout, value);
        } else if (starts_with(step, "err:", value)) {
            write(stderr, value);
        } else if (step == "all-bytes") {
            std::string bytes;
            for (int byte = 0; byte < 256; ++byte)
                bytes += static_cast<char>(byte);
            write(stdout, bytes);
        } else if (starts_with(step, "fill-out:", value)) {
            write(stdout, std::string(std::stoul(value), 'o'));
        } else if (starts_with(step, "fill-err:", value)) {
            write(stderr, std::string(std::stoul(value), 'e'));
        } else if (starts_with(step, "sleep:", value)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(value)));
        } else if (step == "copy") {
            char buffer[65536];
            for (std::size_t size; (size = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
                std::fwrite(buffer, 1, size, stdout);
        } else if (step == "wait-q") {
            for (int byte; (byte = std::getchar()) != EOF;)
                if (byte == 'q')
                    return 0;
            return 1;
        } else if (step == "args") {
            for (++index; index < steps.size(); ++index)
                write(stdout, steps[index] + '\0');
            return 0;
#if defined(_WIN32)
        } else if (step == "hold-streams") {
            if (!start_holder())
                return 126;
#endif
        } else if (starts_with(step, "exit:", value)) {
            return std::stoi(value);
        } else {
            write(stderr, "test child: unknown step " + step + "\n");
            return 125;
        }
    }
    return 0;
}

void use_binary_unbuffered_streams()
{
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

} // namespace

#if defined(_WIN32)
// The wide arguments as UTF-8: main's own are in the ANSI code page.
int wmain(int argc, wchar_t** argv)
{
    use_binary_unbuffered_streams();
    std::vector<std::string> steps;
    for (int index = 1; index < argc; ++index) {
        int size = ::WideCharToMultiByte(CP_UTF8, 0, argv[index], -1, nullptr, 0, nullptr, nullptr);
        std::string step(static_cast<std::size_t>(size), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, argv[index], -1, step.data(), size, nullptr, nullptr);
        step.pop_back(); // the terminating NUL
        steps.push_back(std::move(step));
    }
    return run(steps);
}
#else
int main(int argc, char** argv)
{
    use_binary_unbuffered_streams();
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
