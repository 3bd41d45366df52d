#pragma once

#include "picture_layout.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

struct pw_buffer;

namespace reeltwine::softcam {

// Hands stream buffers between the PipeWire threads, which dequeue, queue and free them,
// and the frame sender, which fills one at a time. The sender never waits here for
// more than a few pointer moves; the loop thread waits for the sender only when it must
// take back the very buffer being filled (a format change, the stream's end), which lasts
// one conversion at most.
class BufferExchange {
public:
    struct Lease {
        pw_buffer* buffer;
        PictureLayout layout;
    };

    // Sender side. Nothing when no consumer streams, no buffer is free, or the output ended.
    std::optional<Lease> take_free();
    void hand_back_filled(pw_buffer* buffer);
    bool has_ended() const;

    // PipeWire side.
    void set_layout(std::optional<PictureLayout> const& layout); // takes back every buffer first
    // `capacity` is what the buffer's mapped block holds: one too small for the layout stays
    // with us unused rather than reach a consumer empty.
    void add_free(pw_buffer* buffer, std::size_t capacity);
    // Hands every filled buffer to `queue` in the order they were filled, under the lock that
    // `revoke` takes, so none is queued once the stream has begun to free it.
    template <class Queue>
    void queue_filled(Queue queue)
    {
        std::lock_guard lock(m_mutex);
        for (pw_buffer* buffer : m_filled)
            queue(buffer);
        m_filled.clear();
    }
    void open(); // the consumer streams: buffers may be handed out
    void close(); // the consumer paused: filled buffers become free again
    void revoke(pw_buffer* buffer); // the stream is about to free it
    void end(); // the stream is gone: every buffer taken back, nothing handed out again

private:
    // With the lock held: waits until the sender no longer fills `buffer` (any when null).
    void wait_for_filling(std::unique_lock<std::mutex>& lock, pw_buffer* buffer);
    void forget_all_buffers(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_filling_done;
    std::optional<PictureLayout> m_layout;
    std::vector<pw_buffer*> m_free;
    std::vector<pw_buffer*> m_filled;
    pw_buffer* m_filling = nullptr;
    bool m_open = false;
    bool m_ended = false;
};

} // namespace reeltwine::softcam
