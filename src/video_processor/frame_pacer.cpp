#include "video_processor/frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace reeltwine {

namespace {

// A picture later than this behind its place (the page took nothing for a while, or the
// machine stalled) restarts the timeline at it: catching up would fast-forward the clip.
constexpr auto catch_up_limit = std::chrono::milliseconds(250);

// Enough gaps for a median that a held-up stretch and the burst after it do not move;
// more only cost memory on a long clip.
constexpr std::size_t fewest_gaps = 3;
constexpr std::size_t most_gaps = 600;

} // namespace

// A rate that is not a positive number holds nothing back.
FramePacer::FramePacer(double fps)
    : m_interval(fps > 0 && std::isfinite(fps) ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
                                               : Clock::duration::zero())
{
}

void FramePacer::begin_pass()
{
    m_next_index = 0;
    if (!m_measuring || !m_last_handed)
        return;
    m_measuring = false;
    if (m_first_pass_gaps.size() < fewest_gaps)
        return;
    auto middle = m_first_pass_gaps.begin() + static_cast<std::ptrdiff_t>(m_first_pass_gaps.size() / 2);
    std::nth_element(m_first_pass_gaps.begin(), middle, m_first_pass_gaps.end());
    m_interval = *middle;
    m_first_pass_gaps = {};
}

std::optional<FramePacer::Clock::time_point> FramePacer::next_due() const
{
    if (m_measuring)
        return std::nullopt;
    if (m_next_index == 0)
        return m_last_handed ? std::optional(*m_last_handed + m_interval) : std::nullopt;
    return *m_origin + m_next_index * m_interval;
}

void FramePacer::handed(Clock::time_point now)
{
    if (m_measuring && m_last_handed && m_first_pass_gaps.size() < most_gaps)
        m_first_pass_gaps.push_back(now - *m_last_handed);
    auto due = next_due();
    if (!due || now - *due > catch_up_limit)
        due = now;
    m_origin = *due - m_next_index * m_interval;
    m_last_handed = now;
    ++m_next_index;
}

} // namespace reeltwine
