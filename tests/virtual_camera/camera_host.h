#pragma once

#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace reeltwine::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Polls `condition` until it holds or a generous limit passes (CI machines are busy).
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// One frame as the recording driver wrote it.
struct RecordedFrame {
    std::uint64_t arrival_ns;
    std::vector<std::uint8_t> bgr;
};

// A record file of the recording driver: header, then whole frames (a frame still
// being written is left out).
struct CameraRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float fps = 0;
    std::vector<RecordedFrame> frames;

    static std::optional<CameraRecord> read(fs::path const& path)
    {
        auto bytes = read_file(path);
        if (bytes.size() < 12)
            return std::nullopt;
        CameraRecord record;
        std::memcpy(&record.width, bytes.data(), 4);
        std::memcpy(&record.height, bytes.data() + 4, 4);
        std::memcpy(&record.fps, bytes.data() + 8, 4);
        std::size_t frame_bytes = std::size_t{record.width} * record.height * 3;
        for (std::size_t offset = 12; offset + 8 + frame_bytes <= bytes.size(); offset += 8 + frame_bytes) {
            RecordedFrame frame;
            std::memcpy(&frame.arrival_ns, bytes.data() + offset, 8);
            frame.bgr.assign(bytes.begin() + offset + 8, bytes.begin() + offset + 8 + frame_bytes);
            record.frames.push_back(std::move(frame));
        }
        return record;
    }
};

// A copy of the host in a folder of its own, beside the driver library the test chose
// (or none), so the library next to the executable is exactly that one. Calls go in
// one line at a time; answers, standard output and standard error land in files.
class CameraHost {
public:
    struct Options {
        std::optional<fs::path> driver_library;
        bool record = true;
        std::vector<std::string> host_arguments;
        std::vector<std::string> environment; // entries added to the host's, as "NAME=value"
    };

    CameraHost(fs::path folder, Options options) : m_folder(std::move(folder))
    {
        fs::create_directories(m_folder / "records");
        auto program = m_folder / "reeltwine-host";
        fs::copy_file(REELTWINE_HOST_PROGRAM, program, fs::copy_options::overwrite_existing);
        if (options.driver_library)
            fs::copy_file(*options.driver_library, m_folder / "softcam.dll", fs::copy_options::overwrite_existing);

        // The driver manager's roads must stay on this machine: its own folder, and a
        // release address nothing listens on.
        std::vector<std::string> arguments{program.string(),
                                           "--answers",
                                           (m_folder / "answers").string(),
                                           "--setting",
                                           "softcam_dir=" + (m_folder / "driver").string(),
                                           "--setting",
                                           "softcam_release_api_url=http://127.0.0.1:9/repos/o/r/releases/latest"};
        arguments.insert(arguments.end(), options.host_arguments.begin(), options.host_arguments.end());
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "REELTWINE_SOFTCAM_", 18) != 0)
                environment.emplace_back(*entry);
        }
        if (options.record)
            environment.push_back("REELTWINE_SOFTCAM_RECORD=" + (m_folder / "records").string());
        environment.push_back("XDG_DATA_HOME=" + (m_folder / "data").string());
        environment.push_back("TMPDIR=" + m_folder.string());
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());

        int input[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, (m_folder / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (m_folder / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        auto argv = pointers(arguments);
        auto envp = pointers(environment);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        m_input = input[1];
    }

    ~CameraHost() { finish(); }

    void send(std::string const& line)
    {
        auto text = line + "\n";
        EXPECT_EQ(::write(m_input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Sends a call and waits for its answer line.
    std::string call(std::string const& command, std::string const& arguments = "{}")
    {
        return answer(send_call(command, arguments));
    }

    // Sends a call without waiting; its id is for answer().
    int send_call(std::string const& command, std::string const& arguments = "{}")
    {
        auto id = ++m_next_id;
        send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + command + R"(","args":)" + arguments + "}");
        return id;
    }

    // Waits for the answer to the call with this id.
    std::string answer(int id) const
    {
        std::string answer;
        EXPECT_TRUE(eventually([&] { return find_answer(id, answer); })) << "call " << id << " got no answer";
        return answer;
    }

    // Ends the input and waits for the host to exit; a host that still waits for a call
    // after a generous limit is killed (and the test fails) rather than hanging the run.
    int finish()
    {
        if (m_input >= 0) {
            ::close(m_input);
            m_input = -1;
            int status = 0;
            bool exited = eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 30s);
            EXPECT_TRUE(exited) << "the host did not exit: a call was never answered";
            if (!exited) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
            m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_exit_code;
    }

    std::string standard_output() const { return read_file(m_folder / "stdout"); }
    std::string standard_error() const { return read_file(m_folder / "stderr"); }
    fs::path record_path(int camera) const { return m_folder / "records" / ("camera-" + std::to_string(camera) + ".rec"); }
    std::optional<CameraRecord> record(int camera = 1) const { return CameraRecord::read(record_path(camera)); }

    // Waits until camera N has recorded at least `count` frames.
    CameraRecord wait_for_frames(std::size_t count, int camera = 1) const
    {
        std::optional<CameraRecord> seen;
        EXPECT_TRUE(eventually([&] {
            seen = record(camera);
            return seen && seen->frames.size() >= count;
        })) << "camera " << camera << " recorded " << (seen ? seen->frames.size() : 0) << " frames";
        return seen.value_or(CameraRecord{});
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> result;
        for (auto& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    }

    // The `ok` or `err` part of the answer with this id, as JSON text prefixed by "ok:"/"err:".
    bool find_answer(int id, std::string& answer) const
    {
        std::ifstream file(m_folder / "answers");
        for (std::string line; std::getline(file, line);) {
            auto document = json::Document::parse(line);
            if (document.is_error())
                continue;
            auto found_id = document->root().member("id");
            if (!found_id || found_id->raw() != std::to_string(id))
                continue;
            if (auto ok = document->root().member("ok"))
                answer = "ok:" + std::string(ok->raw());
            else if (auto err = document->root().member("err"))
                answer = "err:" + err->as_string();
            return true;
        }
        return false;
    }

    fs::path m_folder;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_next_id = 0;
    int m_exit_code = -1;
};

} // namespace reeltwine::testing
