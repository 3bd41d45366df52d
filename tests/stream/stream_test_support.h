#pragma once

#include "common/uuid.h"
#include "platform/files.h"
#include "support/system_differences.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

namespace reeltwine::testing {

namespace fs = std::filesystem;

// A fresh folder for one test, also made the system's temporary folder, removed afterwards.
class TestFolder {
public:
    TestFolder()
    {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name joins the suite, the test and a fresh UUID, so reruns and parallel tests do not
        // collide.
        m_path = fs::temp_directory_path() /
                 ("reeltwine-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + new_uuid_v4());
        fs::create_directories(m_path);
        // The old value is kept for the destructor to put back; m_previous stays empty when the
        // variable was unset.
        if (char const* previous = std::getenv(test::temp_folder_variable))
            m_previous = previous;
        // From here on fs::temp_directory_path names this folder, which is how stand_in_ffmpeg
        // finds the test's own resources.
        test::set_environment(test::temp_folder_variable, files::utf8_from_path(m_path));
    }
    ~TestFolder()
    {
        // Restored before the folder goes; a failed removal is ignored.
        test::set_environment(test::temp_folder_variable, m_previous);
        (void)test::remove_folder(m_path);
    }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
    std::optional<std::string> m_previous;
};

// Polls `condition` until it holds or `limit` passes; generous limits keep loaded CI machines green.
inline bool eventually(std::function<bool()> const& condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    // The condition is checked before the deadline is, so it runs at least once even with a zero
    // limit; further checks follow every 10 ms.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A short test-pattern clip made by the real ffmpeg; the codec follows the extension.
inline fs::path make_clip(fs::path const& folder, std::string const& name, double seconds, int fps,
                          std::string const& size = "160x90")
{
    auto path = folder / name;
    auto extension = path.extension().string();
    // The extension picks the encoder: libvpx for .webm, mpeg4 for .mkv, and libx264 otherwise.
    std::string codec = extension == ".webm" ? "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 200k"
                        : extension == ".mkv" ? "-c:v mpeg4"
                                              : "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    // testsrc yields seconds × fps frames, so 0.6 s at 10 fps gives 6. The path is single-quoted
    // for the shell, and -nostdin keeps ffmpeg off the test's input.
    auto command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + std::to_string(fps) +
                   ":duration=" + std::to_string(seconds) + " " + codec + " '" + path.string() + "'";
    // A non-zero exit fails the test but the path is still returned.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// Reads a whole file; one that cannot be read (a /proc entry whose process has just gone)
// reads as empty.
inline std::string read_text(fs::path const& path)
{
    auto bytes = files::read_whole(path);
    return bytes.has_value() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A real JPEG of a test pattern, as the stand-in ffmpeg writes it.
inline std::string make_test_jpeg(fs::path const& path, int width = 64, int height = 48)
{
    // Three bytes per pixel. Byte i gets i*7 mod 251, so the values run 0, 7, 14 and so on,
    // repeating every 251 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3));
    for (std::size_t at = 0; at < pixels.size(); ++at)
        pixels[at] = static_cast<std::uint8_t>(at * 7 % 251);
    std::string jpeg;
    auto append = [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); };
    // Quality 80. stb hands the encoded bytes to the lambda in pieces, and the lambda appends them
    // to jpeg.
    stbi_write_jpg_to_func(append, &jpeg, width, height, 3, pixels.data(), 80);
    std::ofstream(path, std::ios::binary) << jpeg;
    return jpeg;
}

inline std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each '\n', so a trailing newline adds no empty line, while a '\r' would stay
    // in the line.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

inline std::size_t count_lines(std::string const& text, std::string const& line)
{
    std::size_t count = 0;
    for (auto const& each : lines_of(text))
        count += each == line;
    return count;
}

// Sends what this process writes to one of its standard streams into a file meanwhile.
class CapturedStream {
public:
    CapturedStream(int descriptor, fs::path file) : m_descriptor(descriptor), m_file(std::move(file))
    {
        // dup keeps the original descriptor. The file is opened truncated and in append mode, dup2
        // puts it in the descriptor's place, and the spare handle is closed. The destructor dup2s
        // the saved copy back.
        m_saved = ::dup(descriptor);
#ifdef _WIN32
        int target = ::_wopen(m_file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        int target = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
#endif
        ::dup2(target, descriptor);
        ::close(target);
    }
    ~CapturedStream()
    {
        ::dup2(m_saved, m_descriptor);
        ::close(m_saved);
    }
    // Reads what has been written so far; the descriptor stays redirected.
    std::string text() const { return read_text(m_file); }

private:
    int m_descriptor;
    fs::path m_file;
    int m_saved;
};

struct ChildInfo {
    int pid;
    char state; // 'Z' for a zombie
    // On Linux, the name in parentheses in /proc stat; on Windows, the executable's name.
    std::string command;
};

// The child processes of process `parent` right now, zombies included (Linux).
inline std::vector<ChildInfo> children_of(int parent)
{
    std::vector<ChildInfo> children;
#ifdef _WIN32
    // On Windows the snapshot gives no state, so every child is reported as 'R'.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{.dwSize = sizeof(PROCESSENTRY32W)};
    for (bool more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        std::wstring_view name = entry.szExeFile;
        // Wine's own helpers (a console host) are not the program's children.
        if (static_cast<int>(entry.th32ParentProcessID) == parent && name != L"conhost.exe")
            children.push_back({static_cast<int>(entry.th32ProcessID), 'R', files::utf8_from_path(fs::path(name))});
    }
    ::CloseHandle(snapshot);
#else
    std::error_code ignored;
    for (auto const& entry : fs::directory_iterator("/proc", ignored)) {
        auto name = entry.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that is gone meanwhile reads as empty, and the check below then skips it.
        auto stat = read_text(entry.path() / "stat");
        // The stat line is "pid (name) state ppid ...". The name may itself hold ')' or spaces, so
        // the last ')' ends it.
        auto close = stat.rfind(')');
        auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        // close + 2 skips the ')' and the space, leaving the state letter and then the parent's
        // pid.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent_of_entry = 0;
        rest >> state >> parent_of_entry;
        if (parent_of_entry == parent)
            children.push_back({std::stoi(name), state, stat.substr(open + 1, close - open - 1)});
    }
#endif
    return children;
}

inline std::vector<ChildInfo> children_of_this_process()
{
#ifdef _WIN32
    return children_of(static_cast<int>(::GetCurrentProcessId()));
#else
    return children_of(::getpid());
#endif
}

inline std::string describe(std::vector<ChildInfo> const& children)
{
    std::string text;
    for (auto const& child : children)
        text += std::to_string(child.pid) + " " + child.state + " " + child.command + "; ";
    return text;
}

} // namespace reeltwine::testing
