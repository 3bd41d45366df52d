#pragma once

#include "common/json_reader.h"
#include "support/system_differences.h"
#include "support/test_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
        auto program = m_folder / fs::path(REELTWINE_HOST_PROGRAM).filename();
        fs::copy_file(REELTWINE_HOST_PROGRAM, program, fs::copy_options::overwrite_existing);
        if (options.driver_library)
            fs::copy_file(*options.driver_library, m_folder / "softcam.dll", fs::copy_options::overwrite_existing);

        // The driver manager's roads must stay on this machine: its own folder, and a
        // release address nothing listens on.
        test::TestProcessOptions process{
            .arguments = {program.string(), "--answers", (m_folder / "answers").string(), "--setting",
                          "softcam_dir=" + (m_folder / "driver").string(), "--setting",
                          "softcam_release_api_url=http://127.0.0.1:9/repos/o/r/releases/latest"},
            .standard_output = m_folder / "stdout",
            .standard_error = m_folder / "stderr",
            .left_out = {"REELTWINE_SOFTCAM_"},
        };
        process.arguments.insert(process.arguments.end(), options.host_arguments.begin(), options.host_arguments.end());
        if (options.record)
            process.environment.emplace_back("REELTWINE_SOFTCAM_RECORD", (m_folder / "records").string());
        process.environment.emplace_back("XDG_DATA_HOME", (m_folder / "data").string());
        process.environment.emplace_back(test::temp_folder_variable, m_folder.string());
        for (auto const& entry : options.environment) {
            auto equals = entry.find('=');
            process.environment.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
        m_process.emplace(process);
        EXPECT_TRUE(m_process->started());
    }

    ~CameraHost() { finish(); }

    void send(std::string const& line) { EXPECT_TRUE(m_process->write(line + "\n")); }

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
        m_process->close_input();
        auto exit_code = m_process->wait_for(30s);
        EXPECT_TRUE(exit_code.has_value()) << "the host did not exit: a call was never answered";
        if (!exit_code)
            m_process->kill_and_wait();
        return exit_code.value_or(-1);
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
    std::optional<test::TestProcess> m_process;
    int m_next_id = 0;
};

} // namespace reeltwine::testing
