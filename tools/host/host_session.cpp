/*
 * Parses the host's options, opens the place answers go, and turns each input line into a page
 * call for the dispatcher. handle_input_line writes a refusal line itself for input that is not a
 * call; otherwise it counts the call in InFlightCalls before dispatch, and the answer channel
 * writes the answer line and then ends that count. Refusals and answers all pass through one
 * AnswerSink, whose mutex keeps lines from concurrent answers whole. InFlightCalls' condition
 * variable lets the reading loop wait for room below the limit, or for every call to settle.
 */
#include "host_session.h"

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/output.h"
#include "lib/dispatcher.h"

#include <algorithm>

namespace reeltwine::host {

namespace {

constexpr std::string_view usage =
    "usage: reeltwine-host [--answers PATH] [--resources DIR] [--setting NAME=VALUE]... [--in-flight-peak PATH]";

// Builds {"id":<id>,"refused":"<reason>"}; the id goes in as raw JSON text, so it must already be
// valid JSON, such as "null" or the call's own id text.
std::string refusal_line(std::string_view id_json, std::string_view reason)
{
    json::Writer writer;
    writer.begin_object();
    writer.key("id");
    writer.raw_value(id_json);
    writer.key("refused");
    writer.string(reason);
    writer.end_object();
    return writer.take();
}

// The answer's JSON goes in raw under "ok" or "err", depending on whether it succeeded; for
// example, {"id":7,"ok":...}.
std::string answer_line(std::string_view id_json, Answer const& answer)
{
    json::Writer writer;
    writer.begin_object();
    writer.key("id");
    writer.raw_value(id_json);
    writer.key(answer.succeeded() ? "ok" : "err");
    writer.raw_value(answer.json);
    writer.end_object();
    return writer.take();
}

} // namespace

Result<HostOptions> parse_host_options(std::vector<std::string> const& arguments)
{
    // Settings start at the defaults, and each --setting is checked and applied as it is read, so
    // the first invalid one ends parsing with its error.
    HostOptions options{
        .answers_path = {}, .in_flight_peak_path = {}, .resource_dir = {}, .settings = default_settings()};
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string_view option = arguments[index];
        // Every option takes a value, so an option with nothing after it is an error rather than
        // being ignored.
        if (index + 1 >= arguments.size())
            return Error{"missing value after " + std::string(option) + "\n" + std::string(usage)};
        std::string_view value = arguments[++index];
        if (option == "--answers") {
            options.answers_path = value;
        } else if (option == "--in-flight-peak") {
            options.in_flight_peak_path = value;
        } else if (option == "--resources") {
            options.resource_dir = files::path_from_utf8(value);
        } else if (option == "--setting") {
            auto equals = value.find('=');
            if (equals == std::string_view::npos)
                return Error{"a setting is NAME=VALUE, got: " + std::string(value)};
            // The name is the text before the first '=', so the value may hold '=' itself: "a=b=c"
            // gives name "a" and value "b=c". TRY returns the setting's error from this function.
            TRY(apply_setting(options.settings, value.substr(0, equals), value.substr(equals + 1)));
        } else {
            return Error{"unknown option " + std::string(option) + "\n" + std::string(usage)};
        }
    }
    // The default directory is used only when none was given; failing to find it is returned as
    // the error.
    if (options.resource_dir.empty())
        options.resource_dir = TRY(default_resource_dir());
    return options;
}

Result<AnswerSink> AnswerSink::open(std::string const& path)
{
    // An empty path selects standard output.
    if (path.empty())
        return AnswerSink(std::nullopt);
    auto file = files::File::create_or_truncate(files::path_from_utf8(path));
    if (file.is_error())
        return Error{"cannot open " + path + ": " + file.error().message};
    return AnswerSink(file.release_value());
}

void AnswerSink::write_line(std::string_view line)
{
    constexpr int standard_output = 1;
    // A pipe reader may see a long line in pieces; the lock keeps lines whole.
    std::lock_guard lock(m_mutex);
    if (!m_file) {
        // One write of the line and its line feed, with no CR on any system.
        reeltwine::write_line(standard_output, line);
        return;
    }
    // Joins the line and its line feed in one buffer, so the file gets a single write_all per
    // line; the result of the write is not checked.
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    std::size_t written = 0;
    (void)m_file->write_all({reinterpret_cast<std::uint8_t const*>(whole.data()), whole.size()}, written);
}

void InFlightCalls::begin()
{
    std::lock_guard lock(m_mutex);
    // The count is raised before the peak is taken, so the peak includes this call.
    m_peak = std::max(m_peak, ++m_count);
}

void InFlightCalls::end()
{
    std::lock_guard lock(m_mutex);
    --m_count;
    // Waiters need waking only when the count reaches zero (wait_until_idle) or drops from the
    // limit to one below it (wait_for_room); no other decrement turns either predicate true. With
    // a limit of 1024, going from 1024 to 1023 notifies, but going from 1023 to 1022 does not.
    if (m_count == 0 || m_count + 1 == m_limit)
        m_changed.notify_all();
}

void InFlightCalls::wait_for_room()
{
    std::unique_lock lock(m_mutex);
    // The predicate form checks the count again after any wakeup, including spurious ones.
    m_changed.wait(lock, [this] { return m_count < m_limit; });
}

void InFlightCalls::wait_until_idle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_count == 0; });
}

std::size_t InFlightCalls::peak() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

void handle_input_line(std::string line, AppHandle const& app, AnswerSink& sink, InFlightCalls& in_flight)
{
    auto document = json::Document::parse(std::move(line));
    if (document.is_error()) {
        sink.write_line(refusal_line("null", "not JSON: " + document.error().message));
        return;
    }
    auto root = document.value().root();
    if (root.kind() != json::Kind::Object) {
        sink.write_line(refusal_line("null", "a call is a JSON object with \"id\", \"cmd\" and \"args\""));
        return;
    }
    auto id = root.member("id");
    // The id's raw text is echoed back as it was, so any JSON value serves as an id; a missing id
    // is answered as null.
    std::string id_json = id ? std::string(id->raw()) : "null";
    auto name = root.member("cmd");
    if (!name || name->kind() != json::Kind::String) {
        sink.write_line(refusal_line(id_json, "\"cmd\" must be a string naming the command"));
        return;
    }
    // Without "args" the command gets an empty object, and "bytes": true selects a raw-bytes
    // payload, which takes precedence over "args".
    CallPayload payload = JsonArguments{"{}"};
    if (auto bytes = root.member("bytes"); bytes && bytes->kind() == json::Kind::Boolean && bytes->as_boolean()) {
        payload = RawBytesPayload{};
    } else if (auto arguments = root.member("args")) {
        payload = JsonArguments{std::string(arguments->raw())};
    }

    // Counted before the channel exists, so end() in the callback cannot run before begin(). The
    // callback holds sink and in_flight by reference, so both must outlive every outstanding call.
    in_flight.begin();
    AnswerChannel channel([id_json, &sink, &in_flight](Answer answer) {
        sink.write_line(answer_line(id_json, answer));
        in_flight.end();
    });
    // The channel moves to the dispatcher, and this function returns without waiting for the
    // answer.
    handle_page_call(PageCall{
        .command = name->as_string(),
        .payload = std::move(payload),
        .answer = std::move(channel),
        .app = app,
    });
}

void refuse_overlong_line(AnswerSink& sink)
{
    // The id is null because the line's bytes were dropped unread.
    sink.write_line(refusal_line("null", "a call line is at most " + std::to_string(max_line_length) + " bytes"));
}

} // namespace reeltwine::host
