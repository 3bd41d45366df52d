/*
 * Drives PipewireOutput directly against a private PipeWire session. Each test connects a camera
 * output, optionally runs a FrameFeeder thread that calls send_frame every 5 ms and tallies the
 * returned outcomes, and reads the node through GstConsumer processes and pw-dump. The tests cover
 * the node's advertised properties, what consumers receive in each format, refused caps, a stopped
 * consumer, a killed daemon and two cameras side by side.
 */
#include "pipewire_output.h"
#include "pipewire_session.h"
#include "session_fixture.h"
#include "yuv_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace reeltwine::softcam {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::GstConsumer;
using testing::member_at;
using testing::PipewireSession;

constexpr int width = 64;
constexpr int height = 48;

// The condition is tested before the deadline, so it runs at least once even with a zero limit.
// Polls are 20 ms apart, and the default limit is 20 s.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Hands the quadrant picture to an output every 5 ms, as the frame sender would, and
// counts what became of each frame.
class FrameFeeder {
public:
    // The thread starts inside the initializer list. m_counts is declared before m_thread, so it
    // exists before the first send, and the jthread is destroyed first, requesting stop and
    // joining before the counters go away.
    explicit FrameFeeder(PipewireOutput& output)
        : m_thread([this, &output](std::stop_token stop) {
              auto const picture = testing::quadrant_picture(width, height);
              while (!stop.stop_requested()) {
                  auto const outcome = output.send_frame(picture.data());
                  // The outcome indexes one of three atomic counters, which the thread writes and
                  // the test thread reads without a lock.
                  m_counts[static_cast<int>(outcome)].fetch_add(1);
                  std::this_thread::sleep_for(5ms);
              }
          })
    {
    }

    int count(FrameOutcome outcome) const { return m_counts[static_cast<int>(outcome)].load(); }
    // The total number of send_frame calls, whatever became of each frame.
    int sent() const { return count(FrameOutcome::Queued) + count(FrameOutcome::Dropped) + count(FrameOutcome::Ended); }

private:
    std::atomic<int> m_counts[3]{};
    std::jthread m_thread;
};

// A failed connect records a non-fatal failure with the output's message and yields nullptr, so
// the caller's ASSERT_TRUE ends the test.
std::unique_ptr<PipewireOutput> connect_camera(int number, float rate = 30)
{
    auto output = PipewireOutput::connect({number, width, height, rate});
    if (!output)
        ADD_FAILURE() << output.error().message;
    return output ? output.release_value() : nullptr;
}

// A missing key or a non-string value gives an empty string, so a comparison fails instead of
// dereferencing nothing.
std::string text_at(json::Value value, std::initializer_list<std::string_view> keys)
{
    auto found = member_at(value, keys);
    return found && found->kind() == json::Kind::String ? found->as_string() : "";
}

using PipewireOutputTest = testing::PipewireSessionTest;

// The folder is removed before the assertions, so it is cleaned up even when ASSERT_FALSE ends the
// test.
TEST(PipewireOutputWithoutDaemon, ReportsTheOutputUnavailable)
{
    auto const folder = testing::make_test_folder();
    testing::point_pipewire_clients_at(folder);
    auto output = PipewireOutput::connect({1, width, height, 30});
    fs::remove_all(folder);
    ASSERT_FALSE(output.has_value());
    EXPECT_NE(output.error().message.find("no PipeWire daemon reachable"), std::string::npos) << output.error().message;
}

TEST_F(PipewireOutputTest, NodeIsACameraSourceOfferingBothFormatsAtTheCameraSizeAndRate)
{
    // The node name is "reeltwine-camera-" followed by the camera number. A rate of 15 shows the
    // advertised framerate follows the argument rather than a fixed 30.
    auto output = connect_camera(3, 15);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->node_name(), "reeltwine-camera-3");
    // With no consumer linked, there is no buffer to fill, and the output reports Dropped.
    EXPECT_EQ(output->send_frame(testing::quadrant_picture(width, height).data()), FrameOutcome::Dropped)
        << "no consumer streams yet";
    auto node = session().node("reeltwine-camera-3");
    ASSERT_TRUE(node);
    auto const info = *node->root().member("info");
    EXPECT_EQ(text_at(info, {"props", "media.class"}), "Video/Source");
    EXPECT_EQ(text_at(info, {"props", "media.role"}), "Camera");
    EXPECT_EQ(text_at(info, {"props", "node.description"}), "ReelTwine Virtual Camera");
    std::vector<std::string> formats;
    // Every EnumFormat entry must carry the camera's 64x48 size and a 15/1 framerate, whatever its
    // pixel format.
    for (auto const& format : member_at(info, {"params", "EnumFormat"})->elements()) {
        formats.push_back(text_at(format, {"format"}));
        EXPECT_EQ(member_at(format, {"size", "width"})->as_unsigned(), 64u);
        EXPECT_EQ(member_at(format, {"size", "height"})->as_unsigned(), 48u);
        EXPECT_EQ(member_at(format, {"framerate", "num"})->as_unsigned(), 15u);
        EXPECT_EQ(member_at(format, {"framerate", "denom"})->as_unsigned(), 1u);
    }
    EXPECT_EQ(formats, (std::vector<std::string>{"I420", "YUY2"}));
}

TEST_F(PipewireOutputTest, ConsumersReadTheColoursSentInEachFormat)
{
    auto output = connect_camera(1);
    ASSERT_TRUE(output);
    // The feeder runs for the whole loop, so each consumer finds frames arriving as soon as it
    // links.
    FrameFeeder feeder(*output);
    // A consumer that takes either format gets I420, the cheaper one.
    for (auto [caps, format] : {std::pair<std::string, std::string>{"video/x-raw,format=YUY2", "YUY2"},
                                {"video/x-raw", "I420"}}) {
        GstConsumer consumer(folder(), "reeltwine-camera-1", caps, 3);
        ASSERT_EQ(consumer.program().wait(30s), 0) << consumer.log();
        auto const frames = consumer.frames();
        // YUY2 is 64*48*2 = 6144 bytes per frame; I420 is 64*48*3/2 = 4608 bytes.
        std::size_t const frame_size = format == "YUY2" ? width * height * 2 : width * height * 3 / 2;
        ASSERT_EQ(frames.size(), 3 * frame_size) << format;
        // Only the third frame is checked, the newest one the consumer wrote.
        std::string_view const last(frames.data() + 2 * frame_size, frame_size);
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            auto const got = testing::quadrant_sample(format, last, width, height, quadrant);
            auto const expected = testing::bt601_limited(testing::quadrant_colours[quadrant]);
            EXPECT_NEAR(got.y, expected.y, 2) << format << " quadrant " << quadrant;
            EXPECT_NEAR(got.u, expected.u, 2) << format << " quadrant " << quadrant;
            EXPECT_NEAR(got.v, expected.v, 2) << format << " quadrant " << quadrant;
        }
    }
    // The two consumers read three frames each, so at least six sends were queued.
    EXPECT_GE(feeder.count(FrameOutcome::Queued), 6);
    EXPECT_EQ(feeder.count(FrameOutcome::Ended), 0);
}

// The daemon's link between the node and a consumer, when one exists.
std::optional<std::string> link_state(PipewireSession& session, std::uint64_t node_id)
{
    // The first Link object whose output node is this node gives its info.state text. An empty
    // string means the state is not a string, and nullopt means there is no such link.
    auto const dump = session.dump();
    for (auto const& object : dump.root().elements()) {
        auto output_node = member_at(object, {"info", "output-node-id"});
        if (text_at(object, {"type"}) == "PipeWire:Interface:Link" && output_node && output_node->as_unsigned() == node_id)
            return text_at(object, {"info", "state"});
    }
    return std::nullopt;
}

TEST_F(PipewireOutputTest, ConsumerAskingForAnotherSizeOrFormatIsRefusedAndTheNodeServesTheNext)
{
    auto output = connect_camera(1);
    ASSERT_TRUE(output);
    // The numeric id is needed because links name their output node by id, not by name.
    auto const node_id = session().node("reeltwine-camera-1")->root().member("id")->as_unsigned();
    FrameFeeder feeder(*output);
    // Neither 320x240 nor NV12 is among the node's formats.
    for (std::string caps : {"video/x-raw,width=320,height=240", "video/x-raw,format=NV12"}) {
        GstConsumer refused(folder(), "reeltwine-camera-1", caps, 1);
        // WirePlumber either leaves a failed link or ends the consumer's stream.
        EXPECT_TRUE(eventually([&] { return refused.stream_ended() || link_state(session(), node_id) == "error"; }))
            << caps << "\n" << refused.log();
        EXPECT_EQ(refused.frames(), "") << caps;
        // A refused consumer may never exit by itself, so it is stopped before the next one
        // starts.
        refused.program().stop();
    }
    // Caps matching the node exactly are served after the refusals: two I420 frames, or 9216
    // bytes.
    GstConsumer accepted(folder(), "reeltwine-camera-1", "video/x-raw,format=I420,width=64,height=48", 2);
    EXPECT_EQ(accepted.program().wait(30s), 0) << accepted.log();
    EXPECT_EQ(accepted.frames().size(), 2u * width * height * 3 / 2);
}

TEST_F(PipewireOutputTest, ConsumerThatStopsReadingNeverStallsTheSender)
{
    auto output = connect_camera(1);
    ASSERT_TRUE(output);
    FrameFeeder feeder(*output);
    GstConsumer consumer(folder(), "reeltwine-camera-1", "video/x-raw,format=YUY2", std::nullopt);
    // Ten queued frames show the stream is running before the consumer is frozen.
    ASSERT_TRUE(eventually([&] { return feeder.count(FrameOutcome::Queued) >= 10; }));
    // SIGSTOP freezes the consumer without closing its stream, so the node's buffers stop coming
    // back.
    consumer.program().signal(SIGSTOP);
    // The sender goes on at its own pace (the bound is only a hang guard: 300 sends take 1.5 s).
    auto const sent = feeder.sent();
    // At 5 ms per send, 300 more sends take about 1.5 s if send_frame never blocks.
    EXPECT_TRUE(eventually([&] { return feeder.sent() >= sent + 300; }));
    EXPECT_EQ(feeder.count(FrameOutcome::Ended), 0);
}

TEST_F(PipewireOutputTest, DaemonThatGoesAwayEndsTheOutputQuietly)
{
    auto output = connect_camera(1);
    ASSERT_TRUE(output);
    FrameFeeder feeder(*output);
    GstConsumer consumer(folder(), "reeltwine-camera-1", "video/x-raw,format=YUY2", std::nullopt);
    ASSERT_TRUE(eventually([&] { return feeder.count(FrameOutcome::Queued) >= 10; }));
    session().kill_daemon();
    // The outputs reports Ended once it notices the daemon's loss.
    EXPECT_TRUE(eventually([&] { return feeder.count(FrameOutcome::Ended) > 0; }));
    auto const sent = feeder.sent();
    // After Ended, sends still return at the feeder's pace rather than blocking.
    EXPECT_TRUE(eventually([&] { return feeder.sent() >= sent + 100; })) << "the sender keeps its pace";
    auto const queued = feeder.count(FrameOutcome::Queued);
    // No send counts as Queued during a 100 ms window after the daemon is gone.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(feeder.count(FrameOutcome::Queued), queued) << "nothing is queued once the daemon is gone";
}

TEST_F(PipewireOutputTest, EachCameraHasItsOwnNodeAndDeletingOneRemovesOnlyIt)
{
    auto first = connect_camera(1);
    auto second = connect_camera(2);
    ASSERT_TRUE(first && second);
    // The consumer lives outside the block, so it is still attached when the first output is
    // destroyed.
    std::optional<GstConsumer> reading_first;
    {
        // The feeder is destroyed at the end of the block, joining its thread before first.reset()
        // so no send reaches a destroyed output.
        FrameFeeder feeder(*first);
        reading_first.emplace(folder(), "reeltwine-camera-1", "video/x-raw,format=YUY2", std::nullopt);
        ASSERT_TRUE(eventually([&] { return feeder.count(FrameOutcome::Queued) >= 5; }));
    }
    first.reset();
    EXPECT_FALSE(session().node("reeltwine-camera-1")) << "gone as soon as the output is, consumer or not";
    EXPECT_TRUE(session().node("reeltwine-camera-2"));
    FrameFeeder feeder(*second);
    GstConsumer consumer(folder(), "reeltwine-camera-2", "video/x-raw,format=YUY2", 2);
    EXPECT_EQ(consumer.program().wait(30s), 0) << consumer.log();
}

} // namespace
} // namespace reeltwine::softcam
