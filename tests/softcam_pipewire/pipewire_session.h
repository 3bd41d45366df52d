#pragma once

#include "programs.h"

#include "common/json_reader.h"

#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

namespace reeltwine::testing {

// A private PipeWire daemon and WirePlumber under a session bus of their own, in a fresh
// runtime folder. Points this process (and every program it starts) at that folder, so the
// driver library and the consumers meet there and nowhere else.
class PipewireSession {
public:
    // Throws when the daemon does not come up; tests then fail with the daemon's log.
    explicit PipewireSession(std::filesystem::path folder);
    ~PipewireSession();

    std::filesystem::path const& folder() const { return m_folder; }

    // Ends the PipeWire daemon alone, as a crash would.
    void kill_daemon();

    // Every object the daemon lists, as pw-dump writes them.
    json::Document dump() const;
    // The node of that name, or none.
    std::optional<json::Document> node(std::string const& name) const;

private:
    std::filesystem::path m_folder;
    std::optional<Program> m_session;
};

// The daemon's runtime folder for a process of this test program: with no daemon there,
// connecting fails as it would on a machine without PipeWire.
void point_pipewire_clients_at(std::filesystem::path const& runtime_folder);

// Reads frames from a node as an application would: GStreamer's pipewiresrc, asking for
// the given caps ("video/x-raw,format=I420"), writing the raw frames to a file.
class GstConsumer {
public:
    GstConsumer(std::filesystem::path const& folder, std::string const& node_name, std::string const& caps,
                std::optional<int> frames);

    Program& program() { return m_program; }
    std::string frames() const { return file_text(m_frames); }
    std::string log() const { return file_text(m_log); }
    // Its stream was dropped (WirePlumber ends a stream it cannot link) or failed.
    bool stream_ended() const;

private:
    std::filesystem::path m_frames;
    std::filesystem::path m_log;
    Program m_program;
};

// The value at a path of object keys, or none.
std::optional<json::Value> member_at(json::Value value, std::initializer_list<std::string_view> keys);

// Fresh folder under the temporary folder, short enough for a socket path inside it.
std::filesystem::path make_test_folder();

} // namespace reeltwine::testing
