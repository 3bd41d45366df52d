/*
 * Provides the test-side machinery for a private PipeWire session. member_at walks a pw-dump JSON
 * object by keys. make_test_folder and point_pipewire_clients_at give each run its own runtime
 * folder through this process's environment, which every program started afterwards inherits.
 * PipewireSession starts pipewire and WirePlumber under dbus-run-session and polls pw-dump until
 * WirePlumber is connected. GstConsumer runs gst-launch-1.0 with pipewiresrc, writing frames and
 * log text to files beside the session.
 */
#include "pipewire_session.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace reeltwine::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Readiness test: some object in the dump names an application starting with "WirePlumber",
// meaning WirePlumber has connected as a client.
bool has_wireplumber_client(json::Document const& dump)
{
    for (auto const& object : dump.root().elements()) {
        auto application = member_at(object, {"info", "props", "application.name"});
        if (application && application->kind() == json::Kind::String &&
            application->as_string().starts_with("WirePlumber"))
            return true;
    }
    return false;
}

// A process-wide counter, so each consumer's frame and log files get distinct names within one
// test program.
int next_consumer_number()
{
    static int count = 0;
    return ++count;
}

} // namespace

// Empty keys return the value itself. Any step that is not an object ends the walk with nullopt.
std::optional<json::Value> member_at(json::Value value, std::initializer_list<std::string_view> keys)
{
    std::optional<json::Value> current = value;
    for (auto key : keys) {
        if (!current || current->kind() != json::Kind::Object)
            return std::nullopt;
        current = current->member(key);
    }
    return current;
}

fs::path make_test_folder()
{
    // mkdtemp replaces the six X characters in place. Keeping the name short leaves room for the
    // socket path created inside it.
    std::string pattern = (fs::temp_directory_path() / "rt-pw-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a test folder");
    return pattern;
}

// Overwrites XDG_RUNTIME_DIR and removes PIPEWIRE_REMOTE and PIPEWIRE_RUNTIME_DIR, which would
// otherwise override where PipeWire clients look for the daemon's socket.
void point_pipewire_clients_at(fs::path const& runtime_folder)
{
    ::setenv("XDG_RUNTIME_DIR", runtime_folder.c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

PipewireSession::PipewireSession(fs::path folder) : m_folder(std::move(folder))
{
    auto const runtime = m_folder / "runtime";
    fs::create_directories(runtime);
    // Owner-only permissions, since XDG_RUNTIME_DIR is expected to be private to its user.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    for (char const* name : {"config", "state", "cache", "data"})
        fs::create_directories(m_folder / name);
    // The environment is set before the daemon starts, so the daemon and every later program
    // inherit the same folders.
    point_pipewire_clients_at(runtime);
    ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (m_folder / "state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    ::setenv("GST_REGISTRY", (m_folder / "cache" / "gstreamer-registry.bin").c_str(), 1);

    // "$1" is m_folder (the "sh" after the script fills $0). The pid file lets kill_daemon end
    // pipewire alone. The socket wait is at most 400 tries of 0.05 s, or 20 s.
    m_session.emplace(Program::start({"dbus-run-session", "--", "sh", "-c",
                                // WirePlumber gives up when the daemon's socket is not there yet.
                                "pipewire & echo $! > \"$1/pipewire.pid\"; tries=0; "
                                "while [ ! -S \"$XDG_RUNTIME_DIR/pipewire-0\" ] && [ $tries -lt 400 ]; do "
                                "sleep 0.05; tries=$((tries + 1)); done; wireplumber & wait", "sh", m_folder.string()},
                               m_folder / "daemon.log", m_folder / "daemon.log"));
    // WirePlumber links consumers to the node; wait until it is connected.
    auto const deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A truthy result from a zero-length wait means the session program has already ended, so
        // polling stops and its log is reported.
        if (m_session->wait(0ms))
            break;
        if (fs::exists(runtime / "pipewire-0") && has_wireplumber_client(dump()))
            return;
        std::this_thread::sleep_for(50ms);
    }
    // The log is read before the folder holding it is removed.
    auto const log = file_text(m_folder / "daemon.log");
    m_session.reset();
    fs::remove_all(m_folder);
    throw std::runtime_error("the daemon did not start:\n" + log);
}

PipewireSession::~PipewireSession()
{
    // The session program is destroyed before its folder is removed.
    m_session.reset();
    fs::remove_all(m_folder);
}

void PipewireSession::kill_daemon()
{
    // Only the pipewire process gets SIGKILL; WirePlumber and the session bus keep running.
    auto const pid = std::stoi(file_text(m_folder / "pipewire.pid"));
    ::kill(pid, SIGKILL);
}

json::Document PipewireSession::dump() const
{
    // pw-dump runs with a 20 s limit. Unparseable or non-array output becomes an empty array, so
    // callers simply find nothing.
    auto run = run_program({"pw-dump", "--no-colors"}, m_folder, 20s);
    auto document = json::Document::parse(run.output);
    if (!document || document->root().kind() != json::Kind::Array)
        return json::Document::parse("[]").release_value();
    return document.release_value();
}

std::optional<json::Document> PipewireSession::node(std::string const& name) const
{
    auto const everything = dump();
    for (auto const& object : everything.root().elements()) {
        auto type = object.member("type");
        if (!type || type->as_string() != "PipeWire:Interface:Node")
            continue;
        auto node_name = member_at(object, {"info", "props", "node.name"});
        if (node_name && node_name->kind() == json::Kind::String && node_name->as_string() == name)
            return json::Document::parse(std::string(object.raw())).release_value();
    }
    return std::nullopt;
}

// Members are built in declaration order, so m_frames and m_log already exist when the lambda that
// starts the program reads them.
GstConsumer::GstConsumer(fs::path const& folder, std::string const& node_name, std::string const& caps,
                         std::optional<int> frames)
    : m_frames(folder / ("consumer-" + std::to_string(next_consumer_number()))),
      m_log(m_frames.string() + ".log"),
      m_program([&] {
          std::vector<std::string> arguments{"gst-launch-1.0", "-q", "pipewiresrc", "target-object=" + node_name};
          // Without a frame count, num-buffers is left out and the consumer reads until it is
          // stopped or its stream ends.
          if (frames)
              arguments.push_back("num-buffers=" + std::to_string(*frames));
          for (auto const& word : {std::string("!"), caps, std::string("!"), std::string("filesink"),
                                   "location=" + m_frames.string()})
              arguments.push_back(word);
          // The source's state lines tell when its stream was dropped.
          ::setenv("GST_DEBUG", "pipewiresrc:5", 1);
          ::setenv("GST_DEBUG_NO_COLOR", "1", 1);
          return Program::start(arguments, m_log, m_log);
      }())
{
}

bool GstConsumer::stream_ended() const
{
    auto const text = log();
    // Either state line in the pipewiresrc debug log counts as the stream having been dropped or
    // failed.
    return text.find("got stream state unconnected") != std::string::npos ||
           text.find("got stream state error") != std::string::npos;
}

} // namespace reeltwine::testing
