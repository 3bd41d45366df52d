#pragma once

#include "common/result.h"
#include "runtime/wait_queue.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace reeltwine::runtime {

struct ChannelEmpty {};
struct ChannelClosed {};

namespace detail {

// Asio's experimental channels drop buffered values on close; this one hands the
// consumer everything sent before the last Sender went away.
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> values;
    std::size_t senders = 1;
    bool receiver_alive = true;
    WaitQueue waiting_receiver; // at most one: there is a single consumer

    std::mutex& wait_mutex() { return mutex; }
    WaitQueue& wait_queue() { return waiting_receiver; }
    bool admit_locked(int) const { return !values.empty() || senders == 0; }
    void on_withdrawn_locked() {}

    void wake_receiver_locked()
    {
        if (!waiting_receiver.empty())
            waiting_receiver.wake_front();
    }
};

} // namespace detail

// The sending end; every copy keeps the channel open.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    Sender(Sender const& other) : m_state(other.m_state)
    {
        if (m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        if (--m_state->senders == 0)
            m_state->wake_receiver_locked();
    }

    // Never waits. Once the Receiver is gone the value is dropped and this fails.
    Result<void> send(T value)
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->receiver_alive) {
                m_state->values.push_back(std::move(value));
                m_state->wake_receiver_locked();
                return {};
            }
        }
        // `value` dies here, outside the lock: it may own a Sender of this very channel.
        return Error{"channel closed"};
    }

    bool is_closed() const
    {
        std::lock_guard lock(m_state->mutex);
        return !m_state->receiver_alive;
    }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// The single receiving end; dropping it makes later sends fail.
template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Receiver(Receiver const&) = delete;
    Receiver& operator=(Receiver const&) = delete;
    ~Receiver() { close(); }

    std::variant<T, ChannelEmpty, ChannelClosed> try_receive() { return take(*m_state); }

    // The next value; nullopt once every Sender is gone and the queue is drained.
    Task<std::optional<T>> receive()
    {
        auto state = m_state; // the wait must survive a move of this Receiver
        for (;;) {
            auto received = take(*state);
            if (auto* value = std::get_if<0>(&received))
                co_return std::move(*value);
            if (std::holds_alternative<ChannelClosed>(received))
                co_return std::nullopt;
            co_await detail::park(*state, 0);
        }
    }

private:
    static std::variant<T, ChannelEmpty, ChannelClosed> take(detail::ChannelState<T>& state)
    {
        std::lock_guard lock(state.mutex);
        if (!state.values.empty()) {
            std::variant<T, ChannelEmpty, ChannelClosed> value(std::in_place_index<0>,
                                                               std::move(state.values.front()));
            state.values.pop_front();
            return value;
        }
        if (state.senders == 0)
            return ChannelClosed{};
        return ChannelEmpty{};
    }

    void close()
    {
        if (!m_state)
            return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_alive = false;
            dropped.swap(m_state->values);
        }
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// An unbounded channel with many producers and one consumer.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace reeltwine::runtime
