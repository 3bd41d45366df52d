#pragma once

#include "common/base64.h"
#include "host_driver.h"
#include "stream_fixture.h"
#include "support/json_text.h"

namespace reeltwine::testing {

// The device text the page gives for camera number `number`, as each system's ffmpeg is
// asked for it.
inline std::string numbered_camera(std::string const& number) { return test::on_windows ? number : "/dev/video" + number; }

inline std::string base64_of(std::string const& bytes)
{
    return base64_encode(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
}

inline std::vector<std::string> const preview_output{"-c:v", "mjpeg", "-q:v", "5", "-f", "image2pipe", "-"};

// The camera input as each system's ffmpeg is asked for it: the V4L2 device, or the
// DirectShow camera by name.
inline std::vector<std::string> input_for(std::string const& device)
{
    if (test::on_windows)
        return {"-f", "dshow", "-framerate", "30", "-video_size", "640x480", "-i", "video=" + device};
    return {"-f", "v4l2", "-framerate", "30", "-video_size", "640x480", "-i", device};
}

inline std::vector<std::string> joined(std::vector<std::vector<std::string>> const& parts)
{
    std::vector<std::string> all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The host with the stand-in ffmpeg at the bundled path of a resource folder of the test's own;
// calls that are not camera captures reach the real ffmpeg through it (Linux only).
class StandInHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(program().parent_path());
        fs::copy_file(REELTWINE_STAND_IN_FFMPEG, program());
        frame = make_test_jpeg(frame_path());
        host = std::make_unique<HostDriver>(m_folder.path() / "host", std::vector<std::string>{"--resources", resources().string()});
    }

    void TearDown() override
    {
        host->ok("stop_camera_preview");
        // Every camera ffmpeg was killed or ended, and reaped: no child, and no zombie, is left.
        EXPECT_TRUE(eventually([&] { return host->children().empty(); })) << describe(host->children());
        EXPECT_EQ(host->finish(), 0);
        if (HasFailure())
            std::cout << "--- host output:\n" << host->out() << "--- host errors:\n" << host->err() << std::flush;
    }

    fs::path resources() const { return m_folder.path() / "resources"; }
    fs::path program() const { return resources() / "ffmpeg" / "ffmpeg.exe"; }
    fs::path frame_path() const { return program().parent_path() / "frame.jpg"; }

    // The stand-in's calls, oldest first, each as its argument list.
    std::vector<std::vector<std::string>> calls() const
    {
        std::vector<std::vector<std::string>> found;
        for (auto const& line : lines_of(read_text(program().parent_path() / "calls.log"))) {
            std::vector<std::string> arguments{""};
            for (char c : line) {
                if (c == '\x1f')
                    arguments.emplace_back();
                else
                    arguments.back() += c;
            }
            found.push_back(arguments);
        }
        return found;
    }

    // The calls once there are `count` of them: a started child logs its call a moment later.
    std::vector<std::vector<std::string>> calls_once(std::size_t count) const
    {
        EXPECT_TRUE(eventually([&] { return calls().size() >= count; })) << "the stand-in was not called " << count << " times";
        return calls();
    }

    bool frames_arrive()
    {
        return eventually([&] {
            auto answer = host->call("get_camera_preview_frame");
            return answer.ok && answer.json == json_text(base64_of(frame));
        });
    }

    TestFolder m_folder;
    std::string frame;
    std::unique_ptr<HostDriver> host;
};


} // namespace reeltwine::testing
