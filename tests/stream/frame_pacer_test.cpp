#include "video_processor/frame_pacer.h"

#include <gtest/gtest.h>

namespace reeltwine {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

TEST(FramePacer, TheFirstPassSetsThePaceAndLaterPassesKeepItsTimeline)
{
    // Described as 30 fps (an estimate), the clip really gives a picture every 100 ms.
    FramePacer pacer(30);
    auto start = Clock::time_point{} + 1h;
    pacer.begin_pass();
    for (auto at : {0ms, 100ms, 190ms, 300ms, 400ms}) {
        EXPECT_FALSE(pacer.next_due()) << "ffmpeg alone paces the first pass";
        pacer.handed(start + at);
    }

    // The next pass's pictures are there at once (its ffmpeg started early): they follow
    // the last one at the measured interval, not all together.
    pacer.begin_pass();
    EXPECT_EQ(pacer.interval(), 100ms);
    EXPECT_EQ(pacer.next_due(), start + 500ms);
    pacer.handed(start + 500ms);
    EXPECT_EQ(pacer.next_due(), start + 600ms);
    pacer.handed(start + 630ms); // a little late: the timeline stays
    EXPECT_EQ(pacer.next_due(), start + 700ms);

    // Held up for long (nobody took the pictures): the timeline restarts there instead of
    // fast-forwarding to catch up.
    pacer.handed(start + 2s);
    EXPECT_EQ(pacer.next_due(), start + 2s + 100ms);
}

TEST(FramePacer, AFirstPassTooShortToMeasureLeavesTheDescribedRate)
{
    struct Case {
        double fps;
        std::chrono::milliseconds interval;
    };
    for (auto [fps, interval] : {Case{10, 100ms}, Case{0, 0ms}, Case{-5, 0ms}, Case{std::numeric_limits<double>::quiet_NaN(), 0ms}}) {
        FramePacer pacer(fps);
        auto start = Clock::time_point{} + 1h;
        pacer.begin_pass();
        pacer.handed(start); // a one-picture clip
        pacer.begin_pass();
        EXPECT_EQ(pacer.next_due(), start + interval) << fps;
        pacer.handed(start + interval);
        pacer.begin_pass();
        EXPECT_EQ(pacer.next_due(), start + 2 * interval) << fps;
    }
}

} // namespace
} // namespace reeltwine
