#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace reeltwine::testing {

namespace fs = std::filesystem;

// A fresh folder for one test, also made its TMPDIR, removed afterwards.
class TestFolder {
public:
    TestFolder()
    {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() /
                 ("reeltwine-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
        ::setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~TestFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

// Polls `condition` until it holds or `limit` passes; generous limits keep loaded CI machines green.
inline bool eventually(std::function<bool()> const& condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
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
    std::string codec = extension == ".webm" ? "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 200k"
                        : extension == ".mkv" ? "-c:v mpeg4"
                                              : "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    auto command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + std::to_string(fps) +
                   ":duration=" + std::to_string(seconds) + " " + codec + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// Reads a whole file; a /proc entry whose process has just gone reads as empty
// (the stream library throws on that read error instead).
inline std::string read_text(fs::path const& path)
{
    std::string text;
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return text;
    char buffer[4096];
    for (;;) {
        auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return text;
}

inline std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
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
        m_saved = ::dup(descriptor);
        int target = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ::dup2(target, descriptor);
        ::close(target);
    }
    ~CapturedStream()
    {
        ::dup2(m_saved, m_descriptor);
        ::close(m_saved);
    }
    std::string text() const { return read_text(m_file); }

private:
    int m_descriptor;
    fs::path m_file;
    int m_saved;
};

struct ChildInfo {
    int pid;
    char state; // 'Z' for a zombie
    std::string command;
};

// The child processes of this process right now, zombies included.
inline std::vector<ChildInfo> children_of_this_process()
{
    std::vector<ChildInfo> children;
    std::error_code ignored;
    for (auto const& entry : fs::directory_iterator("/proc", ignored)) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto stat = read_text(entry.path() / "stat");
        auto close = stat.rfind(')');
        auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            children.push_back({std::stoi(name), state, stat.substr(open + 1, close - open - 1)});
    }
    return children;
}

inline std::string describe(std::vector<ChildInfo> const& children)
{
    std::string text;
    for (auto const& child : children)
        text += std::to_string(child.pid) + " " + child.state + " " + child.command + "; ";
    return text;
}

} // namespace reeltwine::testing
