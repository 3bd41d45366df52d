#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace reeltwine {

// Holds a run's pictures to the clip's own pace. ffmpeg paces the pass it starts on time,
// but a pass started ahead of its turn has run behind its own clock by the time it is read
// and would pour out its first pictures at once; here each picture of a later pass keeps
// its place on the pass's timeline, which starts one frame interval after the last
// picture of the pass before. The interval is measured on the first pass, which ffmpeg
// paces alone: the described frame rate may be an estimate.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // `fps` gives the interval when the first pass is too short to measure one.
    explicit FramePacer(double fps);

    // The next picture starts a new pass.
    void begin_pass();

    // When the next picture may be handed on; nothing while ffmpeg alone sets the pace.
    std::optional<Clock::time_point> next_due() const;

    // The next picture was handed on at `now`.
    void handed(Clock::time_point now);

    Clock::duration interval() const { return m_interval; }

private:
    Clock::duration m_interval;
    bool m_measuring = true; // the first pass: its gaps give the interval
    std::vector<Clock::duration> m_first_pass_gaps;
    std::optional<Clock::time_point> m_origin; // where the pass's timeline starts
    std::optional<Clock::time_point> m_last_handed;
    long long m_next_index = 0; // the next picture's place in its pass
};

} // namespace reeltwine
