/*
 * One mutex guards the free buffers, the filled ones awaiting queueing and the single buffer being
 * filled. A lease is given only while the consumer streams, a layout is set, nothing has ended and
 * no other lease is out; calls that take buffers back wait until that lease returns.
 */
#include "buffer_exchange.h"

#include <algorithm>
#include <utility>

namespace reeltwine::softcam {

std::optional<BufferExchange::Lease> BufferExchange::take_free()
{
    std::lock_guard lock(m_mutex);
    if (!m_open || m_ended || !m_layout || m_free.empty() || m_filling)
        return std::nullopt;
    m_filling = m_free.back();
    m_free.pop_back();
    return Lease{m_filling, *m_layout};
}

void BufferExchange::hand_back_filled(pw_buffer* buffer)
{
    {
        std::lock_guard lock(m_mutex);
        m_filling = nullptr;
        m_filled.push_back(buffer);
    }
    // Notified after unlocking, waking any wait_for_filling so a close, revoke or layout change
    // can go on.
    m_filling_done.notify_all();
}

bool BufferExchange::has_ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void BufferExchange::set_layout(std::optional<PictureLayout> const& layout)
{
    std::unique_lock lock(m_mutex);
    forget_all_buffers(lock);
    m_layout = layout;
}

void BufferExchange::add_free(pw_buffer* buffer, std::size_t capacity)
{
    std::lock_guard lock(m_mutex);
    // Buffers arriving without a layout, after the end, or too small are kept out of the free
    // list.
    if (!m_ended && m_layout && capacity >= m_layout->size)
        m_free.push_back(buffer);
}

void BufferExchange::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
}

void BufferExchange::close()
{
    std::unique_lock lock(m_mutex);
    m_open = false;
    wait_for_filling(lock, nullptr);
    m_free.insert(m_free.end(), m_filled.begin(), m_filled.end());
    m_filled.clear();
}

void BufferExchange::revoke(pw_buffer* buffer)
{
    std::unique_lock lock(m_mutex);
    wait_for_filling(lock, buffer);
    std::erase(m_free, buffer);
    std::erase(m_filled, buffer);
}

void BufferExchange::end()
{
    std::unique_lock lock(m_mutex);
    m_ended = true;
    m_open = false;
    forget_all_buffers(lock);
    m_layout.reset();
}

void BufferExchange::wait_for_filling(std::unique_lock<std::mutex>& lock, pw_buffer* buffer)
{
    // A null buffer waits for any lease to return; a given buffer waits only while that very one
    // is filled.
    m_filling_done.wait(lock, [&] { return m_filling == nullptr || (buffer && m_filling != buffer); });
}

void BufferExchange::forget_all_buffers(std::unique_lock<std::mutex>& lock)
{
    wait_for_filling(lock, nullptr);
    m_free.clear();
    m_filled.clear();
}

} // namespace reeltwine::softcam
