#include "video_processor/frame_pacer.h"

#include <cmath>

namespace reeltwine {

namespace {

// A picture later than this behind its place (the page took nothing for a while, or the
// machine stalled) restarts the timeline at it: catching up would fast-forward the clip.
constexpr auto catch_up_limit = std::chrono::milliseconds(250);

} // namespace

// A rate that is not a positive number holds nothing back.
FramePacer::FramePacer(double fps)
    : m_interval(fps > 0 && std::isfinite(fps) ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
                                               : Clock::duration::zero())
{
}

std::optional<FramePacer::Clock::time_point> FramePacer::next_due() const
{
    if (m_next_index == 0)
        return m_last_handed ? std::optional(*m_last_handed + m_interval) : std::nullopt;
    return *m_origin + m_next_index * m_interval;
}

void FramePacer::handed(Clock::time_point now)
{
    auto due = next_due();
    if (!due || now - *due > catch_up_limit)
        due = now;
    m_origin = *due - m_next_index * m_interval;
    m_last_handed = now;
    ++m_next_index;
}

} // namespace reeltwine
