// Stands in for ffmpeg where no camera exists. Every call is recorded, one line per call
// in calls.log beside the program, arguments separated by the unit separator (0x1f).
// A camera capture ("-f v4l2") writes frame.jpg from beside the program to standard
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
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string folder_of(std::string const& program)
{
    auto slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

std::string read_file(std::string const& path)
{
    std::string text;
    int file = ::open(path.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t size; file >= 0 && (size = ::read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(size));
    if (file >= 0)
        ::close(file);
    return text;
}

void append_file(std::string const& path, std::string const& text)
{
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (file >= 0) {
        (void)!::write(file, text.data(), text.size());
        ::close(file);
    }
}

bool exists(std::string const& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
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

bool write_all(int descriptor, std::string const& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto folder = folder_of(argv[0]);
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        line += (i ? "\x1f" : "") + arguments[i];
    append_file(folder + "/calls.log", line + "\n");

    bool camera = false;
    std::string recording;
    std::string device;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        camera = camera || (arguments[i] == "-f" && arguments[i + 1] == "v4l2");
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
            ::sleep(30);
            return 0;
        }
        if (mode == "empty")
            return 0;
        if (mode == "picture")
            return write_all(STDOUT_FILENO, read_file(folder + "/frame.jpg")) ? 0 : 1;
        if (mode == "dies") {
            auto frame = read_file(folder + "/frame.jpg");
            (void)write_all(STDOUT_FILENO, frame + frame + frame.substr(0, frame.size() / 2));
            return 1;
        }
        if (mode == "oversized") {
            std::string stream = "\xFF\xD8" + std::string(24 * 1024 * 1024, '\0') + "\xFF\xD9" + read_file(folder + "/frame.jpg");
            return write_all(STDOUT_FILENO, stream) ? 0 : 1;
        }
    }
    if (!camera) {
        argv[0] = const_cast<char*>("ffmpeg");
        ::execv("/usr/bin/ffmpeg", argv);
        std::perror("exec /usr/bin/ffmpeg");
        return 127;
    }

    auto frame = read_file(folder + "/frame.jpg");
    auto unplugged = folder + "/unplugged";
    auto clip_path = folder + "/recording.webm";
    bool clip = exists(clip_path);
    auto gone = [&] {
        std::string message = device + ": No such device\n";
        (void)!::write(STDERR_FILENO, message.data(), message.size());
        return 1;
    };
    if (exists(unplugged))
        return gone();
    if (!recording.empty())
        append_file(recording, clip ? "" : "WEBM-START\n");
    bool input_open = true;
    for (;;) {
        pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
        if (input_open && ::poll(&input, 1, 33) > 0) {
            char byte = 0;
            ssize_t size = ::read(STDIN_FILENO, &byte, 1);
            if (size <= 0) {
                input_open = false;
            } else if (byte == 'q') {
                if (!recording.empty())
                    append_file(recording, clip ? read_file(clip_path) : "WEBM-END\n");
                return 0;
            }
            continue;
        }
        if (!input_open)
            ::usleep(33000);
        if (exists(unplugged))
            return gone();
        if (!write_all(STDOUT_FILENO, frame))
            return 1;
    }
}
