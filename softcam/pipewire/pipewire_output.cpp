#include "pipewire_output.h"

#include "buffer_exchange.h"
#include "page_prefault.h"
#include "picture_layout.h"
#include "stream_params.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

namespace reeltwine::softcam {

namespace {

constexpr char node_description[] = "ReelTwine Virtual Camera";
// A reachable daemon creates the node within milliseconds; the bound only guards a hang.
constexpr auto node_ready_limit = std::chrono::seconds(5);
constexpr auto removal_confirmation_limit = std::chrono::seconds(2);

template <auto destroy>
struct Destroyer {
    template <class T>
    void operator()(T* object) const
    {
        destroy(object);
    }
};
using ThreadLoop = std::unique_ptr<pw_thread_loop, Destroyer<pw_thread_loop_destroy>>;
using Context = std::unique_ptr<pw_context, Destroyer<pw_context_destroy>>;

class LoopLock {
public:
    explicit LoopLock(pw_thread_loop* loop) : m_loop(loop) { pw_thread_loop_lock(m_loop); }
    ~LoopLock() { pw_thread_loop_unlock(m_loop); }
    LoopLock(LoopLock const&) = delete;
    LoopLock& operator=(LoopLock const&) = delete;

private:
    pw_thread_loop* m_loop;
};

std::uint64_t monotonic_nanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace

struct PipewireOutput::Impl {
    explicit Impl(CameraNodeSettings const& settings)
        : picture{settings.width, settings.height, framerate_fraction(settings.frames_per_second)},
          node_name("reeltwine-camera-" + std::to_string(settings.camera_number))
    {
    }
    ~Impl();

    Result<void> start();
    // With the loop locked: waits until `done` holds, the connection fails, or the limit passes.
    template <class Predicate>
    bool wait_locked(std::chrono::steady_clock::duration limit, Predicate done);
    void remove_node_locked();
    pw_loop* loop() const { return pw_thread_loop_get_loop(thread_loop.get()); }
    pw_data_loop* data_loop() const { return pw_context_get_data_loop(context.get()); }
    // With the loop locked: adds or removes `frames_ready` from within the data loop.
    Result<void> watch_frames_ready();
    void unwatch_frames_ready();

    // Loop thread.
    void on_state_changed(pw_stream_state state);
    void on_format(spa_pod const* format);
    void on_connection_lost();
    // Data loop thread, which runs the stream's graph cycles; the loop thread too when the
    // stream starts.
    void take_free_buffers();
    // Data loop thread.
    void queue_filled_buffers();

    CameraPicture const picture;
    std::string const node_name;

    ThreadLoop thread_loop;
    Context context;
    pw_core* core = nullptr;
    spa_hook core_listener{};
    pw_stream* stream = nullptr;
    spa_hook stream_listener{};
    // Signalled by the frame sender; watched by the data loop, so a frame reaches the
    // consumer with a single wake-up of one of our threads. Starting the cycle on the sender's
    // own thread would save that wake-up, but only if the data loop's thread left its loop while
    // it waits; PipeWire 0.3.65 then runs other threads' loop work at once on those threads, and
    // a source they remove while the loop's thread polls aborts the process.
    spa_source* frames_ready = nullptr;
    std::mutex dequeue_mutex; // the stream's free buffers have one reader at a time

    BufferExchange exchange;

    // Loop thread, or any thread holding the loop lock.
    std::optional<PictureLayout> layout;
    bool node_ready = false;
    bool stream_ended = false;
    bool connection_lost = false;
    int removal_sync = -1;
    bool removal_confirmed = false;

    // Frame sender only.
    BgrConverter converter;
    std::uint64_t sequence = 0;
};

namespace {

pw_core_events const core_events = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = [](void* data, std::uint32_t id, int seq) {
        auto& impl = *static_cast<PipewireOutput::Impl*>(data);
        if (id == PW_ID_CORE && seq == impl.removal_sync) {
            impl.removal_confirmed = true;
            pw_thread_loop_signal(impl.thread_loop.get(), false);
        }
    };
    events.error = [](void* data, std::uint32_t id, int, int result, char const*) {
        if (id == PW_ID_CORE && result == -EPIPE)
            static_cast<PipewireOutput::Impl*>(data)->on_connection_lost();
    };
    return events;
}();

pw_stream_events const stream_events = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, char const*) {
        static_cast<PipewireOutput::Impl*>(data)->on_state_changed(state);
    };
    events.param_changed = [](void* data, std::uint32_t id, spa_pod const* param) {
        if (id == SPA_PARAM_Format)
            static_cast<PipewireOutput::Impl*>(data)->on_format(param);
    };
    // The stream maps each shared buffer but touches none of its pages: they would fault in
    // one by one under the first pictures written there. (PipeWire's own locking of them
    // needs a memory-lock limit that desktop sessions seldom give.)
    events.add_buffer = [](void*, pw_buffer* buffer) {
        spa_buffer const& spa = *buffer->buffer;
        if (spa.n_datas >= 1)
            prefault_for_writing(spa.datas[0].data, spa.datas[0].maxsize);
    };
    events.remove_buffer = [](void* data, pw_buffer* buffer) {
        static_cast<PipewireOutput::Impl*>(data)->exchange.revoke(buffer);
    };
    events.process = [](void* data) { static_cast<PipewireOutput::Impl*>(data)->take_free_buffers(); };
    return events;
}();

int add_frames_ready(spa_loop*, bool, std::uint32_t, void const*, std::size_t, void* data)
{
    auto& impl = *static_cast<PipewireOutput::Impl*>(data);
    impl.frames_ready = pw_loop_add_event(
        pw_data_loop_get_loop(impl.data_loop()),
        [](void* data, std::uint64_t) { static_cast<PipewireOutput::Impl*>(data)->queue_filled_buffers(); }, &impl);
    return impl.frames_ready ? 0 : -errno;
}

int remove_frames_ready(spa_loop*, bool, std::uint32_t, void const*, std::size_t, void* data)
{
    auto& impl = *static_cast<PipewireOutput::Impl*>(data);
    pw_loop_destroy_source(pw_data_loop_get_loop(impl.data_loop()), std::exchange(impl.frames_ready, nullptr));
    return 0;
}

} // namespace

Result<void> PipewireOutput::Impl::start()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    thread_loop.reset(pw_thread_loop_new(node_name.c_str(), nullptr));
    if (!thread_loop)
        return make_error(std::string("cannot make a PipeWire loop: ") + std::strerror(errno));
    context.reset(pw_context_new(loop(), nullptr, 0));
    if (!context)
        return make_error(std::string("cannot make a PipeWire context: ") + std::strerror(errno));
    if (pw_thread_loop_start(thread_loop.get()) < 0)
        return make_error("cannot start the PipeWire loop");

    LoopLock lock(thread_loop.get());
    core = pw_context_connect(context.get(), nullptr, 0);
    if (!core)
        return make_error(std::string("no PipeWire daemon reachable: ") + std::strerror(errno));
    // Listening before the stream exists puts us first in line when the connection drops,
    // so the sender lets go of its buffer before anything unmaps it.
    pw_core_add_listener(core, &core_listener, &core_events, this);

    TRY(watch_frames_ready());

    stream = pw_stream_new(core, node_description,
                           pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Camera",
                                             PW_KEY_NODE_NAME, node_name.c_str(), PW_KEY_NODE_DESCRIPTION,
                                             node_description, nullptr));
    if (!stream)
        return make_error(std::string("cannot make a PipeWire stream: ") + std::strerror(errno));
    pw_stream_add_listener(stream, &stream_listener, &stream_events, this);

    std::uint8_t pod_memory[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod_memory, sizeof(pod_memory));
    auto formats = offered_formats(builder, picture);
    // When another node drives the graph, its cycles call `process` on the data loop
    // itself rather than waking the loop thread for every frame.
    auto const flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (int result = pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, formats.data(), formats.size());
        result < 0)
        return make_error(std::string("cannot connect the PipeWire stream: ") + std::strerror(-result));

    wait_locked(node_ready_limit, [this] { return node_ready || stream_ended; });
    if (!node_ready || stream_ended)
        return make_error("the PipeWire daemon did not create the camera node");
    return {};
}

Result<void> PipewireOutput::Impl::watch_frames_ready()
{
    if (int result = pw_data_loop_invoke(data_loop(), add_frames_ready, 0, nullptr, 0, true, this); result < 0)
        return make_error(std::string("cannot add a PipeWire loop event: ") + std::strerror(-result));
    return {};
}

void PipewireOutput::Impl::unwatch_frames_ready()
{
    if (frames_ready)
        pw_data_loop_invoke(data_loop(), remove_frames_ready, 0, nullptr, 0, true, this);
}

template <class Predicate>
bool PipewireOutput::Impl::wait_locked(std::chrono::steady_clock::duration limit, Predicate done)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && !connection_lost && std::chrono::steady_clock::now() < deadline)
        pw_thread_loop_timed_wait(thread_loop.get(), 1);
    return done();
}

PipewireOutput::Impl::~Impl()
{
    if (!thread_loop)
        return;
    {
        LoopLock lock(thread_loop.get());
        // Before the stream goes, so no frame is queued into it meanwhile.
        unwatch_frames_ready();
        remove_node_locked();
        if (core) {
            spa_hook_remove(&core_listener);
            pw_core_disconnect(core);
        }
    }
    pw_thread_loop_stop(thread_loop.get());
}

void PipewireOutput::Impl::remove_node_locked()
{
    if (!stream)
        return;
    pw_stream_destroy(std::exchange(stream, nullptr));
    if (connection_lost)
        return;
    // The daemon handles a client's messages in order: once it answers this sync, the
    // node is gone from its registry, so the camera's end is visible when we return.
    removal_sync = pw_core_sync(core, PW_ID_CORE, 0);
    wait_locked(removal_confirmation_limit, [this] { return removal_confirmed; });
}

void PipewireOutput::Impl::on_state_changed(pw_stream_state state)
{
    switch (state) {
    case PW_STREAM_STATE_PAUSED:
        exchange.close();
        node_ready = true;
        break;
    case PW_STREAM_STATE_STREAMING:
        take_free_buffers();
        exchange.open();
        node_ready = true;
        break;
    case PW_STREAM_STATE_ERROR:
    case PW_STREAM_STATE_UNCONNECTED:
        stream_ended = true;
        exchange.end();
        break;
    case PW_STREAM_STATE_CONNECTING:
        break;
    }
    pw_thread_loop_signal(thread_loop.get(), false);
}

void PipewireOutput::Impl::on_format(spa_pod const* format)
{
    layout.reset();
    if (format) {
        // Negotiation only settles on formats we offered; anything else gets no buffers.
        if (auto negotiated = negotiated_layout(format, picture))
            layout = *negotiated;
    }
    exchange.set_layout(layout);
    if (!layout)
        return;
    std::uint8_t pod_memory[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod_memory, sizeof(pod_memory));
    auto params = buffer_params(builder, *layout);
    pw_stream_update_params(stream, params.data(), params.size());
}

void PipewireOutput::Impl::take_free_buffers()
{
    std::lock_guard lock(dequeue_mutex);
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream)) {
        spa_buffer const& spa = *buffer->buffer;
        bool const mapped = spa.n_datas >= 1 && spa.datas[0].data;
        exchange.add_free(buffer, mapped ? spa.datas[0].maxsize : 0);
    }
}

void PipewireOutput::Impl::queue_filled_buffers()
{
    // What the consumer gave back since the last frame.
    take_free_buffers();
    // While the stream drives, queueing a buffer starts its graph cycle right here.
    // pw_stream_trigger_process would do the same, but also make the end of every cycle
    // wake the loop thread for a trigger_done event that nothing here listens to.
    exchange.queue_filled([this](pw_buffer* buffer) { pw_stream_queue_buffer(stream, buffer); });
}

void PipewireOutput::Impl::on_connection_lost()
{
    connection_lost = true;
    exchange.end();
    pw_thread_loop_signal(thread_loop.get(), false);
}

Result<std::unique_ptr<PipewireOutput>> PipewireOutput::connect(CameraNodeSettings const& settings)
{
    // Fails early on a size no buffer could hold.
    TRY(picture_layout(PixelFormat::Yuy2, settings.width, settings.height));
    auto impl = std::make_unique<Impl>(settings);
    TRY(impl->start());
    return std::unique_ptr<PipewireOutput>(new PipewireOutput(std::move(impl)));
}

PipewireOutput::PipewireOutput(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PipewireOutput::~PipewireOutput() = default;

std::string const& PipewireOutput::node_name() const { return m_impl->node_name; }

FrameOutcome PipewireOutput::send_frame(std::uint8_t const* bgr)
{
    Impl& impl = *m_impl;
    auto lease = impl.exchange.take_free();
    if (!lease)
        return impl.exchange.has_ended() ? FrameOutcome::Ended : FrameOutcome::Dropped;
    spa_buffer& buffer = *lease->buffer->buffer;
    spa_data& data = buffer.datas[0];
    impl.converter.convert(bgr, lease->layout, static_cast<std::uint8_t*>(data.data));
    data.chunk->offset = 0;
    data.chunk->size = static_cast<std::uint32_t>(lease->layout.size);
    data.chunk->stride = lease->layout.stride;
    data.chunk->flags = 0;
    if (auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->flags = 0;
        header->pts = static_cast<std::int64_t>(monotonic_nanoseconds());
        header->dts_offset = 0;
        header->seq = impl.sequence++;
    }
    impl.exchange.hand_back_filled(lease->buffer);
    pw_loop_signal_event(pw_data_loop_get_loop(impl.data_loop()), impl.frames_ready);
    return FrameOutcome::Queued;
}

} // namespace reeltwine::softcam
