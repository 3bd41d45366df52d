#include "video_processor/frame_pacer.h"

#include <gtest/gtest.h>

namespace reeltwine {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

TEST(FramePacer, EachPictureKeepsItsPlaceOnItsPassTimelineAndANewPassFollowsOneIntervalAfterTheLast)
{
    FramePacer pacer(10); // 100 ms a picture
    auto start = Clock::time_point{} + 1h;
    EXPECT_FALSE(pacer.next_due()) << "the run's first picture goes at once";
    pacer.handed(start);
    EXPECT_EQ(pacer.next_due(), start + 100ms);
    pacer.handed(start + 130ms); // a little late: the timeline stays
    EXPECT_EQ(pacer.next_due(), start + 200ms);
    pacer.handed(start + 200ms);

    // The next pass's pictures are there at once (its ffmpeg started early): they follow
    // the last one a frame interval apart, not all together.
    pacer.begin_pass();
    EXPECT_EQ(pacer.next_due(), start + 300ms);
    pacer.handed(start + 300ms);
    EXPECT_EQ(pacer.next_due(), start + 400ms);
    pacer.handed(start + 400ms);
    EXPECT_EQ(pacer.next_due(), start + 500ms);

    // Held up for long (nobody took the pictures): the timeline restarts there instead of
    // fast-forwarding to catch up.
    pacer.handed(start + 2s);
    EXPECT_EQ(pacer.next_due(), start + 2s + 100ms);
}

TEST(FramePacer, ARateThatIsNoPositiveNumberHoldsNothingBack)
{
    for (double fps : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        FramePacer pacer(fps);
        auto now = Clock::now();
        pacer.handed(now);
        EXPECT_EQ(pacer.next_due(), now) << fps;
        pacer.begin_pass();
        EXPECT_EQ(pacer.next_due(), now) << fps;
    }
}

} // namespace
} // namespace reeltwine
