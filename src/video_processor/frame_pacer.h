#pragma once

#include <chrono>
#include <optional>

namespace reeltwine {

// Holds a run's pictures to the clip's own pace. ffmpeg paces the pass it starts on time,
// but a pass started ahead of its turn has run behind its own clock by the time it is read
// and would pour out its first pictures at once; here each picture of a pass keeps its
// place on the pass's timeline, which starts one frame interval after the last picture
// of the pass before.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePacer(double fps);

    // The next picture starts a new pass.
    void begin_pass() { m_next_index = 0; }

    // When the next picture may be handed on; nothing for the run's first one.
    std::optional<Clock::time_point> next_due() const;

    // The next picture was handed on at `now`.
    void handed(Clock::time_point now);

    Clock::duration interval() const { return m_interval; }

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_origin; // where the pass's timeline starts
    std::optional<Clock::time_point> m_last_handed;
    long long m_next_index = 0; // the next picture's place in its pass
};

} // namespace reeltwine
