// Stands in for ffmpeg where no camera exists. Every call is recorded, one line per call
// in calls.log beside the program, arguments separated by the unit separator (0x1f).
// A camera capture ("-f v4l2", or "-f dshow" on Windows) writes frame.jpg from beside the program to standard
// output 30 times a second; with a recording output it writes "WEBM-START" to the file
// named there and, when it reads "q" on standard input, "WEBM-END" and exits; when a
// recording.webm lies beside the program, the file stays empty until "q" and then gets that
// clip's bytes in place of the two markers. While a file "unplugged" lies beside the
// program the camera is gone: a capture then ends with an error, at its start or at its
// next frame. Any other call runs the real ffmpeg with the same arguments, unless a file
// "stream-modes" lies beside the program: its line n then gives the way of the n-th call
// (its last line the way of every later one): "ffmpeg" the real one; "quiet" writes
// nothing for 30 s, then ends (bounded only so that a failed test leaves nothing behind);
// "empty" ends at once without output; "oversized" writes a picture's start marker,
// 24 MiB of zeros and an end marker, then frame.jpg, and ends; "picture" writes frame.jpg
// and ends; "dies" writes frame.jpg twice and the first half of it, then fails.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h> // read(): MinGW has it too
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

fs::path path_from(std::string const& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string folder_of(std::string const& program)
{
    auto slash = program.find_last_of("/\\");
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

std::string read_file(std::string const& path)
{
    std::ifstream file(path_from(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void append_file(std::string const& path, std::string const& text)
{
    std::ofstream file(path_from(path), std::ios::binary | std::ios::app);
    file << text;
}

bool exists(std::string const& path)
{
    std::error_code ignored;
    return fs::exists(path_from(path), ignored);
}

std::vector<std::string> split_lines(std::string const& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

bool write_all(std::FILE* stream, std::string const& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
}

// What standard input has told so far; a thread of its own reads it.
class Input {
public:
    enum class State { Open, Closed, Quit };

    Input()
    {
        std::thread([this] {
            char byte = 0;
            while (::read(0, &byte, 1) == 1)
                if (byte == 'q')
                    return set(State::Quit);
            set(State::Closed);
        }).detach(); // blocked in read() until the input ends or the process does
    }

    // The state after at most `pause`; a "q" ends the wait at once.
    State wait(std::chrono::milliseconds pause)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, pause, [this] { return m_state == State::Quit; });
        return m_state;
    }

private:
    void set(State state)
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Open;
};

#if defined(_WIN32)
std::vector<std::string> arguments_of(int, char**)
{
    // The wide command line, as ffmpeg reads it, in UTF-8.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int index = 0; index < count; ++index) {
        int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(static_cast<std::size_t>(size), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide[index], -1, argument.data(), size, nullptr, nullptr);
        argument.pop_back();
        arguments.push_back(std::move(argument));
    }
    ::LocalFree(wide);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return arguments;
}

int run_real_ffmpeg(char**)
{
    std::fputs("stand-in ffmpeg: no real ffmpeg to hand this call to on Windows\n", stderr);
    return 127;
}
#else
std::vector<std::string> arguments_of(int argc, char** argv) { return {argv, argv + argc}; }

int run_real_ffmpeg(char** argv)
{
    argv[0] = const_cast<char*>("ffmpeg");
    ::execv("/usr/bin/ffmpeg", argv);
    std::perror("exec /usr/bin/ffmpeg");
    return 127;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    auto all = arguments_of(argc, argv);
    auto folder = folder_of(all.at(0));
    std::vector<std::string> arguments(all.begin() + 1, all.end());
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        line += (i ? "\x1f" : "") + arguments[i];
    append_file(folder + "/calls.log", line + "\n");

    bool camera = false;
    std::string recording;
    std::string device;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        camera = camera || (arguments[i] == "-f" && (arguments[i + 1] == "v4l2" || arguments[i + 1] == "dshow"));
        if (camera && device.empty() && arguments[i] == "-i")
            device = arguments[i + 1];
        if (arguments[i] == "libvpx-vp9" && arguments.size() >= 8)
            recording = arguments[arguments.size() - 8];
    }
    auto modes = folder + "/stream-modes";
    if (!camera && exists(modes)) {
        auto mode_lines = split_lines(read_file(modes));
        auto call_number = split_lines(read_file(folder + "/calls.log")).size();
        auto mode = mode_lines.empty() ? "ffmpeg" : mode_lines[std::min(call_number, mode_lines.size()) - 1];
        if (mode == "quiet") {
            std::this_thread::sleep_for(std::chrono::seconds(30));
            return 0;
        }
        if (mode == "empty")
            return 0;
        if (mode == "picture")
            return write_all(stdout, read_file(folder + "/frame.jpg")) ? 0 : 1;
        if (mode == "dies") {
            auto frame = read_file(folder + "/frame.jpg");
            (void)write_all(stdout, frame + frame + frame.substr(0, frame.size() / 2));
            return 1;
        }
        if (mode == "oversized") {
            std::string stream = "\xFF\xD8" + std::string(24 * 1024 * 1024, '\0') + "\xFF\xD9" + read_file(folder + "/frame.jpg");
            return write_all(stdout, stream) ? 0 : 1;
        }
    }
    if (!camera)
        return run_real_ffmpeg(argv);

    auto frame = read_file(folder + "/frame.jpg");
    auto unplugged = folder + "/unplugged";
    auto clip_path = folder + "/recording.webm";
    bool clip = exists(clip_path);
    auto gone = [&] {
        (void)write_all(stderr, device + ": No such device\n");
        return 1;
    };
    if (exists(unplugged))
        return gone();
    if (!recording.empty())
        append_file(recording, clip ? "" : "WEBM-START\n");
    Input input;
    for (;;) {
        if (input.wait(std::chrono::milliseconds(33)) == Input::State::Quit) {
            if (!recording.empty())
                append_file(recording, clip ? read_file(clip_path) : "WEBM-END\n");
            return 0;
        }
        if (exists(unplugged))
            return gone();
        if (!write_all(stdout, frame))
            return 1;
    }
}
